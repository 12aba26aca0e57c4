/*
 * Turns the argument vector into either an exit status or a filled TCommandLine, in two passes
 * over the same arguments. The first pass looks only for help and version requests, so these are
 * answered even when another argument is wrong. The second pass takes the program's own options,
 * lets Qt's through and stops at the first one it cannot use. Both passes call FindConsoleOutput
 * before they write, because the text may otherwise have no console to go to.
 */
#include "CommandLine.h"

#include "CommandLinePlatform.h"
#include "ProjectInfo.h"

#include <charconv>
#include <ostream>
#include <string_view>

namespace lumetra {

namespace {

// Qt's own options (QGuiApplication, QApplication, the xcb platform), which Qt
// takes with one dash or two.
bool QtOption(std::string_view name) {
    // A match only keeps the second pass from refusing the option; its value is not skipped here.
    // In "--platform xcb" the word xcb passes on the next turn because it has no dashes. The
    // caller has already cut off "=VALUE", so "--platform=xcb" matches as well.
    for (const char* qt : {"platform",
                           "platformpluginpath",
                           "platformtheme",
                           "plugin",
                           "display",
                           "style",
                           "stylesheet",
                           "reverse",
                           "session",
                           "qwindowgeometry",
                           "qwindowicon",
                           "qwindowtitle",
                           "qmljsdebugger",
                           "geometry",
                           "title",
                           "name",
                           "visual",
                           "sync",
                           "widgetcount",
                           "nograb",
                           "dograb",
                           "testability",
                           "fn",
                           "font",
                           "bg",
                           "background",
                           "fg",
                           "foreground",
                           "btn",
                           "button",
                           "ncols",
                           "cmap",
                           "dialogs"})
        if (name == qt)
            return true;
    return false;
}

void Usage(std::ostream& out) {
    out << "usage: lumetra-printer [--port NAME] [--baud N] [--settings FILE]\n"
           "                       [--help | --version]\n"
           "  Shows what a Korvale Lumetra calculator prints, received on a serial port\n"
           "  or a network input, live on a strip of thermal paper. The port, its line\n"
           "  speed and the window's position are kept in the settings file\n"
           "  lumetra-printer.ini; see\n"
        << "  " << kControlsGuide << " for where it lives and for the controls.\n"
        << "  --port NAME      use this port for this run; it is written to the settings\n"
           "                   only when you choose a port in the window. NAME is:\n"
           "                     COM3, COM12          a COM port (on Linux COM1..COM9 are\n"
           "                                          /dev/ttyS0../dev/ttyS8)\n"
           "                     /dev/ttyUSB0         a device path (a pty: /dev/pts/4)\n"
           "                     /dev/serial/by-id/usb-...  an adapter by its stable name\n"
           "                     tcp-listen://127.0.0.1:9100  listen for one sender at a time\n"
           "                     tcp://HOST:PORT      connect to a raw TCP serial server\n"
           "                     rfc2217://HOST:PORT  connect to an RFC 2217 (Telnet) server,\n"
           "                                          which is told the line speed\n"
           "                     udp://127.0.0.1:9100 receive datagrams\n"

           "  --baud N         the line speed for this run (default: Baud= in the\n"
           "                   settings, else 9600); never written back\n"
           "  --settings FILE  use FILE for the settings and keep the history beside it\n"
           "                   (FILE's name with .journal): one per calculator. A second\n"
           "                   copy started on the same settings brings the first window\n"
           "                   to the front and ends.\n"
           "  --help           show this and exit\n"
           "  --version        show the version and exit\n"
           "  Two printers side by side:\n"
           "    lumetra-printer --settings left.ini --port /dev/ttyUSB0 &\n"
           "    lumetra-printer --settings right.ini --port /dev/ttyUSB1 &\n"
        << std::flush;
}

} // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& errors, TCommandLine& options) {
    // Gives back the exit status, so that a caller can report the error and leave in one return
    // statement.
    const auto bad = [&errors](const std::string& why) {
        FindConsoleOutput();
        errors << "lumetra-printer: " << why << " (see lumetra-printer --help)\n" << std::flush;
        return 2;
    };
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            FindConsoleOutput();
            Usage(out);
            // Usage ends with a flush, so a failed write already shows in the stream's state here
            // and gives status 1 instead of 0.
            return out ? 0 : 1;
        }
        if (arg == "--version") {
            FindConsoleOutput();
            out << "lumetra-printer " << kVersion << "\n" << std::flush;
            return out ? 0 : 1;
        }
    }
    // Options are stored as they are met: a repeated one overwrites the earlier value, and those
    // read before an error stay set in `options` although 2 is returned.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, 2) != "--" || arg.size() == 2)
            continue; // Qt's, or a value of Qt's
        std::string_view name = arg.substr(2), value;
        bool hasValue = false;
        // Splits at the first '=', so "--settings=a=b.ini" gives the value "a=b.ini". The value
        // must be taken before `name` is shortened, since its text lies behind the cut.
        if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        if (name != "port" && name != "baud" && name != "settings") {
            if (QtOption(name))
                continue;
            return bad("unknown option --" + std::string(name));
        }
        // The next argument is taken as the value whatever it looks like, and the increment of i
        // keeps the loop from reading it again as an option.
        if (!hasValue) {
            if (i + 1 >= argc)
                return bad("--" + std::string(name) + " needs a value");
            value = argv[++i];
        }
        // Reached with "--port=" and with an empty argument after "--port"; both are refused like
        // a missing value.
        if (value.empty())
            return bad("--" + std::string(name) + " needs a value");
        if (name == "port") {
            options.Port = std::string(value);
        } else if (name == "baud") {
            std::int32_t baud = 0;
            // from_chars stops at the first character that does not fit, so the end has to be
            // compared too: "9600x" stops at the x and is refused. "-5" parses but fails the sign
            // test, and 9999999999 comes back as out of range.
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), baud);
            if (error != std::errc() || end != value.data() + value.size() || baud <= 0)
                return bad("--baud takes a line speed in bits per second, not \"" +
                           std::string(value) + "\"");
            options.Baud = baud;
        } else {
            // An absolute path keeps meaning the same file if the working directory changes later.
            // If it cannot be made, the path is kept as typed rather than refused.
            std::error_code ignored;
            const std::filesystem::path file{std::string(value)}; // the system's encoding
            options.Settings = std::filesystem::absolute(file, ignored);
            if (ignored)
                options.Settings = file;
        }
    }
    return std::nullopt;
}

} // namespace lumetra
