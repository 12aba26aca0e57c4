// Runs a Windows test program under Wine with a COM port that is really a
// pseudo-terminal: maps NAME to the pty's far end in Wine's registry (hiding the
// default COM1..COM4, which Wine points at the machine's own serial ports),
// lets the Wine server stop so that the mapping is saved and takes effect, points
// the prefix's device link for NAME at it, and runs the program.
// When the program prints "READY n" it writes n pattern bytes into the pty,
// exactly as a calculator on the line would. "UNPLUG" pulls the adapter out: the
// pty is closed and the path Wine maps NAME to (a symlink of ours) goes away;
// "REPLUG n" plugs a new one in behind the same path and writes n pattern bytes
// into it at once; "WRITE hex" writes those bytes. With --control FIFO the same
// lines are also read from FIFO, and "FEED path" there writes a file's bytes:
// that is how a script drives a program that prints nothing, such as the window
// itself. With --capture FILE every byte the program sends on the line is kept
// and written to FILE when it has ended (for a program that sends, such as
// lumetra-feed; not across an UNPLUG). Exit status: the program's.
// Usage: wine_port_host [--control FIFO] [--capture FILE] NAME PROGRAM.exe [ARGS...]
#include "support/Pty.h"

#include <atomic>
#include <poll.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::uint8_t Pattern(std::size_t i) {
    return static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
}

// The text in single quotes for the shell.
std::string Quote(const std::string& s) {
    std::string out(1, '\'');
    for (char c : s) {
        if (c == '\'')
            out.append("'\\''");
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The Wine prefix the programs run in.
std::filesystem::path PrefixFolder() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return prefix;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".wine";
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether the registry file maps the port `name` to `target`: the line
// "NAME"="TARGET" in the [Software\\Wine\\Ports] section, with the file's escapes.
bool RegistryMaps(const std::filesystem::path& file, const std::string& name,
                  const std::string& target) {
    std::string escaped;
    for (char c : target) {
        if (c == '\\' || c == '"')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    const std::string wanted = "\"" + name + "\"=\"" + escaped + "\"";
    std::ifstream in(file);
    bool inPorts = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[')
            inPorts = line.rfind("[Software\\\\Wine\\\\Ports]", 0) == 0;
        else if (inPorts && line == wanted)
            return true;
    }
    return false;
}

// Makes `at` a symlink to `target`, replacing whatever was there in one step, so
// that an open through it never finds it missing.
bool PointLink(const std::filesystem::path& at, const std::filesystem::path& target,
               std::error_code& ec) {
    const std::filesystem::path fresh = at.string() + ".new";
    std::filesystem::remove(fresh, ec);
    std::filesystem::create_symlink(target, fresh, ec);
    if (!ec)
        std::filesystem::rename(fresh, at, ec);
    return !ec;
}

int Shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string control, capture;
    while (argc > 2 &&
           (std::string(argv[1]) == "--control" || std::string(argv[1]) == "--capture")) {
        (std::string(argv[1]) == "--control" ? control : capture) = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: wine_port_host [--control FIFO] [--capture FILE] NAME "
                             "PROGRAM.exe [ARGS...]\n");
        return 2;
    }
    const std::string name = argv[1];
    // Wine opens the device behind this link afresh on every open of NAME.
    const std::filesystem::path link = std::filesystem::temp_directory_path() /
                                       ("lumetra-wine-" + name + "-" + std::to_string(::getpid()));
    std::unique_ptr<lumetra::test::TPty> pty;
    const auto plug = [&] {
        pty = std::make_unique<lumetra::test::TPty>();
        // Start the line as a Windows serial port starts: binary, no XON/XOFF. (The
        // program keeps the settings it reads, except speed and format; a fresh
        // pseudo-terminal would read as a cooked terminal line with XON/XOFF on.)
        termios tio{};
        if (::tcgetattr(pty->Master(), &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(pty->Master(), TCSANOW, &tio);
        }
        std::error_code ec;
        if (!PointLink(link, pty->SlavePath(), ec))
            throw std::filesystem::filesystem_error("wine_port_host: plug", link, ec);
    };
    const auto unplug = [&] {
        pty.reset();
        std::filesystem::remove(link);
    };
    const auto write = [&](std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::size_t i = 0; i < count; ++i)
            bytes[i] = Pattern(i);
        pty->Write(bytes);
    };
    plug();
    // Map NAME to the pty, and hide the ports Wine maps to the machine's own.
    std::ostringstream setup;
    const auto add = [&](const std::string& value, const std::string& data) {
        setup << "wine reg add 'HKLM\\Software\\Wine\\Ports' /v " << Quote(value)
              << " /t REG_SZ /d " << Quote(data) << " /f >/dev/null 2>&1 && ";
    };
    add(name, link.string());
    for (const char* hidden : {"COM1", "COM2", "COM3", "COM4"})
        add(hidden, "");
    setup << "true";
    // The mapping must be in the registry file, which is where the server that runs
    // the program reads it from. A server saves the registry when it stops by itself
    // once idle; one that is killed may not. So: map, let the server stop, and read
    // the file; map again until it holds. (A stopping Wine server can print a great
    // deal: keep it out of the test's output.)
    const std::filesystem::path registry = PrefixFolder() / "system.reg";
    bool mapped = false;
    for (int attempt = 0; attempt < 5 && !mapped; ++attempt)
        mapped = Shell(setup.str()) == 0 &&
                 Shell("{ timeout 60 wineserver -w || { wineserver -k; wineserver -w; }; } "
                       ">/dev/null 2>&1") <= 1 &&
                 RegistryMaps(registry, name, link.string());
    if (!mapped) {
        std::fprintf(stderr, "wine_port_host: could not map %s in %s\n", name.c_str(),
                     registry.c_str());
        return 1;
    }
    // An open of NAME follows the prefix's device link ("dosdevices/com5"). Wine's
    // mount manager writes it from the registry as the program's server starts,
    // which can be after the program's first open; until then it may still lead to
    // an earlier run's pty, long gone. Write it first ourselves, as it will be.
    const std::filesystem::path device = PrefixFolder() / "dosdevices" / Lower(name);
    if (std::error_code ec; !PointLink(device, link, ec))
        std::fprintf(stderr, "wine_port_host: could not link %s to %s: %s\n", device.c_str(),
                     link.c_str(), ec.message().c_str());
    std::ostringstream command;
    command << "wine";
    for (int i = 2; i < argc; ++i)
        command << ' ' << Quote(argv[i]);
    command << " 2>&1";
    // What the program sends, read off the line as it comes so that it never fills.
    std::atomic<bool> stopCapture{false};
    std::vector<std::uint8_t> captured;
    std::thread catcher;
    const auto drain = [&](int waitMs) {
        pollfd ready{pty->Master(), POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0)
            return false;
        std::uint8_t buffer[4096];
        const ssize_t n = ::read(pty->Master(), buffer, sizeof buffer);
        if (n <= 0)
            return false;
        captured.insert(captured.end(), buffer, buffer + n);
        return true;
    };
    if (!capture.empty())
        catcher = std::thread([&] {
            while (!stopCapture)
                drain(50);
        });
    FILE* program = ::popen(command.str().c_str(), "r");
    if (!program)
        return 1;
    std::mutex obeying;
    const auto obey = [&](const char* line) {
        std::lock_guard<std::mutex> lock(obeying);
        unsigned long count = 0;
        char hex[4096], path[4096];
        if (std::sscanf(line, "READY %lu", &count) == 1)
            write(count);
        else if (std::sscanf(line, "REPLUG %lu", &count) == 1) {
            plug();
            write(count);
        } else if (std::string(line).rfind("UNPLUG", 0) == 0)
            unplug();
        else if (std::sscanf(line, "WRITE %4095[0-9a-fA-F]", hex) == 1)
            pty->Write(FromHex(hex));
        else if (std::sscanf(line, "FEED %4095[^\n]", path) == 1) {
            std::ifstream in(path, std::ios::binary);
            pty->Write(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
        }
    };
    if (!control.empty()) {
        // Opened for writing too, so that the FIFO never reads as ended between
        // two writers; the thread ends with the process.
        std::thread([&obey, control] {
            FILE* commands = std::fopen(control.c_str(), "r+");
            char command[4200];
            while (commands && std::fgets(command, sizeof command, commands))
                obey(command);
        }).detach();
    }
    char line[4096];
    while (std::fgets(line, sizeof line, program)) {
        std::fputs(line, stdout);
        std::fflush(stdout);
        obey(line);
    }
    const int status = ::pclose(program);
    if (catcher.joinable()) {
        stopCapture = true;
        catcher.join();
        while (drain(200)) {
        }
        std::ofstream(capture, std::ios::binary)
            .write(reinterpret_cast<const char*>(captured.data()),
                   static_cast<std::streamsize>(captured.size()));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // Where the port led at the end, for whoever reads why the program failed.
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(device, ec);
        std::fprintf(stderr, "wine_port_host: %s leads to %s (ours: %s, %s)\n", device.c_str(),
                     ec ? ec.message().c_str() : target.c_str(), link.c_str(),
                     std::filesystem::exists(link, ec) ? "present" : "gone");
    }
    unplug();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
