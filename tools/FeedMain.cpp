// lumetra-feed: the calculator side. Turns text into the print stream (or sends a
// file's bytes unchanged) and sends it to a serial port, to standard output, or to
// a new pseudo-terminal, paced at the line rate so it looks like a real printer.
#include "BinaryStdio.h"
#include "CommandLine.h"
#include "FeedSink.h"
#include "Pacer.h"
#include "ToolArguments.h"
#include "engine/TextCodec.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lumetra::tool;

// Reads the whole input into memory, encodes it unless --raw is given, then pushes that one buffer
// through a sink picked from the options. Parse settles the options and refuses conflicting ones
// before any input is read. Encoding comes before the sink is made, so text that cannot be encoded
// fails without opening a port or connection. Send writes the bytes and Finish must follow it; a
// TRefused from making the sink, sending or finishing can start the round again with a new sink
// and the whole buffer.
constexpr const char* kUsage =
    "usage: lumetra-feed [options] [FILE]\n"
    "  Sends FILE ('-' or nothing for standard input) to the printer emulator.\n"
    "  FILE is UTF-8 text: each line is printed as one line of the printer (see\n"
    "  README for the 64 characters); with --raw its bytes are sent unchanged.\n"
    "  --port NAME      send to this serial port (COM1, COM12, ... or a device path)\n"
    "  --pty            make a new pseudo-terminal, print the path of its far end,\n"
    "                   wait for a reader to open it, send, and wait for it to close\n"
    "  --tcp HOST:PORT  connect to a window listening there (tcp-listen://), send,\n"
    "                   and wait until the window has read all; a window busy with\n"
    "                   another sender for too long says so, and nothing is printed\n"
    "  --udp HOST:PORT  send datagrams to a window there (udp://)\n"
    "  --listen ADDR:PORT  listen on this address (e.g. 127.0.0.1:9100), say so, wait\n"
    "                   for a window configured with tcp:// to connect, and send\n"
    "                   (without one of these the stream goes to standard output)\n"
    "  --wait           with --tcp: when the window is busy, send again until it\n"
    "                   takes the stream\n"
    "  --baud N         line speed, also the pace: 10 bits a byte (default 9600)\n"
    "  --fast           send at full speed instead of at the line rate\n"
    "  --line-dots N    line height, 1 to 8 dots (default 8)\n"
    "  --lenient        print unknown characters as spaces instead of failing\n"
    "  --raw            send the file's bytes unchanged\n"
    "  --version        show the version and exit\n";

// After Parse at most one of Port, Pty, Tcp, Udp and Listen is set; an empty string means not
// chosen, and none chosen means standard output.
struct TOptions {
    std::string Input = "-";
    std::string Port;
    bool Pty = false;
    std::string Tcp, Udp, Listen;
    bool Wait = false;
    long Baud = 9600;
    bool Fast = false;
    int LineDots = 8;
    bool Lenient = false;
    bool Raw = false;
};

// Works from left to right, so --help answers before a mistake to its right is seen, but not
// before one to its left. A repeated option keeps its last value. Conflicts are checked after the
// loop, so the order of options does not matter for them.
std::optional<TOptions> Parse(const std::vector<std::string>& argv) {
    TOptions o;
    bool haveInput = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string arg = argv[i];
        // Moves `i` past the value so that the loop does not read it again as an option. It takes
        // whatever comes next: "--port --fast" names a port "--fast".
        const auto value = [&]() -> std::string {
            if (i + 1 >= argv.size())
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
            // An empty Port counts as no port at all, and the stream would go to standard output
            // instead.
            if (o.Port.empty())
                throw TUsageError("--port needs a port name");
        } else if (arg == "--pty") {
            o.Pty = true;
        } else if (arg == "--tcp") {
            o.Tcp = value();
        } else if (arg == "--wait") {
            o.Wait = true;
        } else if (arg == "--udp") {
            o.Udp = value();
        } else if (arg == "--listen") {
            o.Listen = value();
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
            // A lone "-" is too short for this branch and passes on as FILE. A file whose name
            // starts with a dash needs a path such as ./-name.
            throw TUsageError("unknown option '" + arg + "'");
        } else if (haveInput) {
            throw TUsageError("only one FILE, please");
        } else {
            o.Input = arg;
            // Input alone cannot tell a given "-" from the default, so "- notes.txt" is caught as
            // two files only through this flag.
            haveInput = true;
        }
    }
    // Each test adds 0 or 1: --pty with --udp gives 2 and is refused.
    const int sinks = !o.Port.empty() + o.Pty + !o.Tcp.empty() + !o.Udp.empty() + !o.Listen.empty();
    if (sinks > 1)
        throw TUsageError("only one of --port, --pty, --tcp, --udp and --listen, please");
    if (o.Wait && o.Tcp.empty())
        throw TUsageError("--wait goes with --tcp");
    if (o.Pty && !PtyAvailable())
        throw TUsageError("--pty needs a POSIX system");
    return o;
}

// False means the sink stopped taking bytes; how many went out before that is not reported. Empty
// input succeeds on the paced path without a single Write.
bool Send(TSink& sink, const std::vector<std::uint8_t>& bytes, const TOptions& o) {
    if (o.Fast)
        return sink.Write(bytes.data(), bytes.size());
    lumetra::TSteadyClock clock;
    lumetra::TPacer pacer(clock, o.Baud);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Waiting before each single-byte Write spreads the stream over time. At 9600 baud and 10
        // bits a byte that is 960 bytes a second, so 4800 bytes take about five seconds.
        pacer.WaitForByte(i);
        if (!sink.Write(&bytes[i], 1))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = ToolArguments(argc, argv);
    return RunTool(
        "lumetra-feed", [&] { return Parse(arguments); },
        [](const TOptions& options) {
            // The mode has to change before ReadInput takes its first byte.
            if (options.Input == "-")
                BinaryStandardInput(); // text or not, the bytes as they come
            std::vector<std::uint8_t> bytes = ReadInput(options.Input);
            if (!options.Raw) {
                lumetra::TEncodeError error;
                // Only a view into `bytes`, which must stay unchanged until EncodeText returns;
                // the assignment below ends its use.
                const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                                            bytes.size());
                auto encoded = lumetra::EncodeText(text, options.LineDots, options.Lenient, &error);
                if (!encoded)
                    throw std::runtime_error(
                        (options.Input == "-" ? std::string("standard input") : options.Input) +
                        ": " + error.Message());
                bytes = std::move(*encoded);
            }
            // Leaves only by return or exception. `told` is false in the first round alone, so the
            // waiting message appears once however many rounds follow.
            for (bool told = false;; told = true) {
                try {
                    // The sink lives inside the try, so a refused one is destroyed before the
                    // pause and the next attempt.
                    const std::unique_ptr<TSink> sink =
                        !options.Port.empty()     ? MakePortSink(options.Port, options.Baud)
                        : options.Pty             ? MakePtySink()
                        : !options.Tcp.empty()    ? MakeTcpSink(options.Tcp)
                        : !options.Udp.empty()    ? MakeUdpSink(options.Udp)
                        : !options.Listen.empty() ? MakeListenSink(options.Listen)
                                                  : MakeStdoutSink();
                    // Not a TRefused, so even --wait does not retry: part of the stream may
                    // already be printed, and sending it whole would print that part twice.
                    if (!Send(*sink, bytes, options))
                        throw std::runtime_error(
                            "the receiving side went away before all bytes were sent");
                    // Kept inside the try so that a refusal that shows only here is retried too.
                    sink->Finish();
                    return 0;
                } catch (const TRefused& refused) {
                    // Nothing of it was printed: with --wait it goes again, whole.
                    if (!options.Wait)
                        throw std::runtime_error(std::string(refused.what()) +
                                                 " (nothing printed; --wait waits for a turn)");
                    if (!told)
                        std::cerr << "lumetra-feed: " << refused.what() << " (waiting for a turn)"
                                  << std::endl;
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            }
        });
}
