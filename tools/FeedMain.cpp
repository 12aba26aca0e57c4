// lumetra-feed: the calculator side. Turns text into the print stream (or sends a
// file's bytes unchanged) and sends it to a serial port, to standard output, or to
// a new pseudo-terminal, paced at the line rate so it looks like a real printer.
#include "CommandLine.h"
#include "Pacer.h"
#include "engine/TextCodec.h"
#include "serial/PortLayer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using namespace lumetra::tool;

constexpr const char* kUsage =
    "usage: lumetra-feed [options] [FILE]\n"
    "  Sends FILE ('-' or nothing for standard input) to the printer emulator.\n"
    "  FILE is UTF-8 text: each line is printed as one line of the printer (see\n"
    "  README for the 64 characters); with --raw its bytes are sent unchanged.\n"
    "  --port NAME      send to this serial port (COM1..COM9 or a device path)\n"
    "  --pty            make a new pseudo-terminal, print the path of its far end,\n"
    "                   wait for a reader to open it, send, and wait for it to close\n"
    "                   (without --port or --pty the stream goes to standard output)\n"
    "  --baud N         line speed, also the pace: 10 bits a byte (default 9600)\n"
    "  --fast           send at full speed instead of at the line rate\n"
    "  --line-dots N    line height, 1 to 8 dots (default 8)\n"
    "  --lenient        print unknown characters as spaces instead of failing\n"
    "  --raw            send the file's bytes unchanged\n"
    "  --version        show the version and exit\n";

struct TOptions {
    std::string Input = "-";
    std::string Port;
    bool Pty = false;
    long Baud = 9600;
    bool Fast = false;
    int LineDots = 8;
    bool Lenient = false;
    bool Raw = false;
};

std::optional<TOptions> Parse(int argc, char** argv) {
    TOptions o;
    bool haveInput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw TUsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return std::nullopt;
        } else if (arg == "--version") {
            PrintVersion("lumetra-feed");
            return std::nullopt;
        } else if (arg == "--port") {
            o.Port = value();
            if (o.Port.empty())
                throw TUsageError("--port needs a port name");
        } else if (arg == "--pty") {
            o.Pty = true;
        } else if (arg == "--baud") {
            o.Baud = ParseNumber(arg, value(), 50, 4000000);
        } else if (arg == "--fast") {
            o.Fast = true;
        } else if (arg == "--line-dots") {
            o.LineDots = static_cast<int>(ParseNumber(arg, value(), 1, 8));
        } else if (arg == "--lenient") {
            o.Lenient = true;
        } else if (arg == "--raw") {
            o.Raw = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw TUsageError("unknown option '" + arg + "'");
        } else if (haveInput) {
            throw TUsageError("only one FILE, please");
        } else {
            o.Input = arg;
            haveInput = true;
        }
    }
    if (!o.Port.empty() && o.Pty)
        throw TUsageError("--port and --pty cannot both be given");
#ifdef _WIN32
    if (o.Pty)
        throw TUsageError("--pty needs a POSIX system");
#endif
    return o;
}

// Where the bytes go.
class TSink {
  public:
    virtual ~TSink() = default;
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
    virtual void Finish() {}
};

class TPortSink final : public TSink {
  public:
    TPortSink(const std::string& name, long baud) : FHandle(lumetra::PortOpen(name)) {
        if (FHandle == lumetra::kInvalidPort)
            throw std::runtime_error("cannot open port " + name);
        // The same line settings as the emulator's side: raw 8N1 at the given speed.
        lumetra::PortSetLine(FHandle, static_cast<std::int32_t>(baud));
        lumetra::PortPurge(FHandle);
    }
    ~TPortSink() override { lumetra::PortClose(FHandle); }
    bool Write(const std::uint8_t* data, std::size_t size) override {
        return lumetra::PortWrite(FHandle, data, size);
    }
    void Finish() override { lumetra::PortDrain(FHandle); }

  private:
    lumetra::TPortHandle FHandle;
};

#ifndef _WIN32
class TFdSink : public TSink {
  public:
    explicit TFdSink(int fd) : FFd(fd) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        while (size > 0) {
            const ssize_t n = ::write(FFd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

  protected:
    int FFd;
};

class TPtySink final : public TFdSink {
  public:
    TPtySink() : TFdSink(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (FFd < 0 || ::grantpt(FFd) != 0 || ::unlockpt(FFd) != 0)
            throw std::runtime_error("cannot make a pseudo-terminal");
        const std::string path = ::ptsname(FFd);
        // Binary from the start, so that nothing is echoed or translated before the
        // reader has set the line up itself.
        termios tio{};
        if (::tcgetattr(FFd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(FFd, TCSANOW, &tio);
        }
        // Open and close the far end once, so that its state reads "hung up" until
        // a reader opens it.
        const int probe = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (probe >= 0)
            ::close(probe);
        std::cout << path << std::endl;
        while (HungUp())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Give the reader a moment to set the line up (and purge it) before sending.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~TPtySink() override { ::close(FFd); }
    void Finish() override {
        // Keep the line up until the reader closes it: it may not have read all yet.
        while (!HungUp())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

  private:
    bool HungUp() const {
        pollfd p{FFd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
    }
};
#endif

bool Send(TSink& sink, const std::vector<std::uint8_t>& bytes, const TOptions& o) {
    if (o.Fast)
        return sink.Write(bytes.data(), bytes.size());
    lumetra::TSteadyClock clock;
    lumetra::TPacer pacer(clock, o.Baud);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        pacer.WaitForByte(i);
        if (!sink.Write(&bytes[i], 1))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    return RunTool(
        "lumetra-feed", [&] { return Parse(argc, argv); },
        [](const TOptions& options) {
            std::vector<std::uint8_t> bytes = ReadInput(options.Input);
            if (!options.Raw) {
                lumetra::TEncodeError error;
                const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                                            bytes.size());
                auto encoded = lumetra::EncodeText(text, options.LineDots, options.Lenient, &error);
                if (!encoded)
                    throw std::runtime_error(
                        (options.Input == "-" ? std::string("standard input") : options.Input) +
                        ": " + error.Message());
                bytes = std::move(*encoded);
            }
            std::unique_ptr<TSink> sink;
            if (!options.Port.empty())
                sink = std::make_unique<TPortSink>(options.Port, options.Baud);
#ifndef _WIN32
            else if (options.Pty)
                sink = std::make_unique<TPtySink>();
            else
                sink = std::make_unique<TFdSink>(1);
#endif
            if (!sink || !Send(*sink, bytes, options))
                throw std::runtime_error("the receiving side went away before all bytes were sent");
            sink->Finish();
            return 0;
        });
}
