/*
 * Runs the feed program as a child process and checks what reaches the receiving end, the exit
 * status and the error text. Runs that end by themselves go through a shell with both outputs
 * caught in files. Where the test has to act as the receiver while the feed is still running, it
 * starts the feed with popen or fork and takes the bytes from a pseudo-terminal or a loopback
 * socket. In those tests the order matters: the feed's announced path or port is read first, and
 * the receiving end is closed before the test waits for the process.
 */
#include "engine/TextCodec.h"
#include "serial/PortLayer.h"
#include "serial/SocketLayer.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace lumetra;
using lumetra::test::TPty;
namespace fs = std::filesystem;

namespace {

std::string Feed() {
    // The build must define this macro as the program's path.
    return LUMETRA_FEED_EXE;
}

// `s` in double quotes, for a shell command line.
std::string Quoted(const std::string& s) {
    // Nothing inside `s` is escaped, so it must hold no character that stays special to the shell
    // between double quotes, such as a double quote, a dollar sign, a backquote or a backslash.
    std::string q = "\"";
    q += s;
    q += '"';
    return q;
}

// The result of one finished run. Status stays -1 when the command did not exit normally, so it
// cannot be mistaken for an exit code.
struct TRun {
    int Status = -1;
    std::string Out, Err;
};

// Runs the feed to its end and only then reads its outputs, so it does not suit a run that needs
// the test to act meanwhile. `args` reaches the shell as it stands, so callers quote the paths in
// it. Each call overwrites "out" and "err" in `dir`.
TRun RunFeed(const std::string& args, const fs::path& dir) {
    const std::string cmd = Quoted(Feed()) + " " + args + " >" + Quoted((dir / "out").string()) +
                            " 2>" + Quoted((dir / "err").string());
    TRun run;
    const int raw = std::system(cmd.c_str());
    // std::system gives a wait status, not the exit code: on Linux an exit with 2 arrives as 512,
    // and WEXITSTATUS turns it back into 2.
    run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Binary mode keeps each byte as the feed wrote it. A file that cannot be opened reads as an
    // empty string.
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    run.Out = slurp(dir / "out");
    run.Err = slurp(dir / "err");
    return run;
}

// Gives each test a folder of its own for its input files and the caught outputs.
class FeedTest : public ::testing::Test {
  protected:
    FeedTest() {
        // The process id and the test's name keep tests that run at the same time, in one build or
        // several, out of each other's folders.
        dir = fs::temp_directory_path() /
              ("lumetra-feed-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // Runs after a failed ASSERT too, since that only returns from the test's body.
    ~FeedTest() override { fs::remove_all(dir); }
    fs::path Write(const std::string& name, const std::string& data) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the feed is given the path. Writing the same name again replaces the file.
        std::ofstream(dir / name, std::ios::binary) << data;
        return dir / name;
    }
    // Reads `count` bytes through the port layer, as the emulator's reader does.
    static std::string ReadPort(TPortHandle h, std::size_t count) {
        // Takes one byte at a time, and only when the port reports some queued, so that an idle
        // line leads to a short sleep and the deadline is checked again. After 20 s it returns
        // what has come, which may be fewer than `count` bytes; callers must compare the result.
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            std::uint32_t queued = 0, n = 0;
            std::uint8_t b = 0;
            if (PortQueuedBytes(h, queued) && queued > 0 && PortReadBytes(h, &b, 1, n) && n == 1)
                got += static_cast<char>(b);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return got;
    }
    fs::path dir;
};

} // namespace

TEST_F(FeedTest, TurnsTextIntoTheStreamOnStandardOutput) {
    // Each text line becomes a stream line that begins with ESC and a second byte: 0xF7 here
    // without an option, 0xF0 below with --line-dots 1. The letter A is 0x2B in both.
    const TRun run = RunFeed("--fast \"" + Write("in.txt", "AB\nx2\n").string() + "\"", dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, std::string("\x1b\xf7\x2b\x2c\n\x1b\xf7\x44\x23\n"));
    const TRun low =
        RunFeed("--fast --line-dots 1 \"" + Write("in2.txt", "A").string() + "\"", dir);
    EXPECT_EQ(low.Out, std::string("\x1b\xf0\x2b\n"));
}

TEST_F(FeedTest, RawSendsTheBytesUnchanged) {
    // All 256 byte values, so that NUL, newline and the bytes above 0x7F are covered. The string
    // carries its length, so the NUL at its start does not cut the comparison short.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const TRun run = RunFeed("--raw --fast \"" + Write("all.bin", all).string() + "\"", dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, all);
}

TEST_F(FeedTest, ErrorsSayWhatAndWhereInOneLine) {
    const fs::path bad = Write("bad.txt", "OK\nNOT OK: @\n");
    const std::string ok = " " + Quoted(Write("ok.txt", "A").string());
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    // Status 2 is for a command line that is wrong in itself; status 1 is for a well-formed one
    // whose text, file, address or port then fails. `says` need only be part of the message. Names
    // under .invalid are reserved and never resolve, so that case needs no particular network.
    const Case cases[] = {
        {"--fast \"" + bad.string() + "\"", 1, "bad.txt: line 2, column 7: ':' (U+003A)"},
        {"--bogus", 2, "unknown option '--bogus'"},
        {"--line-dots 9 x", 2, "--line-dots must be a whole number from 1 to 8"},
        {"--baud fast x", 2, "--baud must be a whole number"},
        {"--port", 2, "--port needs a value"},
        {"--port /dev/null --pty x", 2, "only one of --port, --pty"},
        {"--tcp 127.0.0.1:1 --udp 127.0.0.1:1 x", 2, "only one of --port, --pty"},
        {"--wait --udp 127.0.0.1:1" + ok, 2, "--wait goes with --tcp"},
        {"--tcp 127.0.0.1:notaport" + ok, 1,
         "--tcp 127.0.0.1:notaport: \"notaport\" is not a port"},
        {"--udp 127.0.0.1" + ok, 1, "--udp 127.0.0.1: The port number is missing"},
        {"--listen localhost:9100" + ok, 1, "as a number"},
        {"--tcp no-such-host.invalid:9100" + ok, 1, "cannot find host no-such-host.invalid"},
        {"a b", 2, "only one FILE"},
        {"--fast \"" + (dir / "missing.txt").string() + "\"", 1, "missing.txt': no such file"},
        {"--fast --port /dev/lumetra-no-such-port \"" + Write("ok.txt", "A").string() + "\"", 1,
         "cannot open port /dev/lumetra-no-such-port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const TRun run = RunFeed(c.args, dir);
        EXPECT_EQ(run.Status, c.status);
        EXPECT_NE(run.Err.find(c.says), std::string::npos) << run.Err;
        // Exactly one newline: a usage text or a second message after the error would fail here.
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    }
    const TRun lenient = RunFeed("--fast --lenient \"" + bad.string() + "\"", dir);
    EXPECT_EQ(lenient.Status, 0);
    // The colon and the @ each become a space, and with the space between them the line ends in
    // three.
    EXPECT_EQ(Transcript(std::vector<std::uint8_t>(lenient.Out.begin(), lenient.Out.end())),
              "OK\nNOT OK   \n");
}

TEST_F(FeedTest, PortDeliversToTheOtherEnd) {
    // The pty object keeps the far end open, so the bytes are still there after the feed has
    // closed its side. Nothing reads while the feed runs, so the text has to be short enough for
    // the line's buffer.
    TPty pty;
    const std::string text = "PRGM\n001 LBL A\n";
    const TRun run = RunFeed("--port " + pty.SlavePath() + " --baud 115200 \"" +
                                 Write("in.txt", text).string() + "\"",
                             dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The pointer and the size come from two separate results of EncodeText. Both live until the
    // end of this statement, by which time the string has copied the bytes.
    const std::string expected =
        std::string(reinterpret_cast<const char*>(EncodeText(text, 8, false)->data()),
                    EncodeText(text, 8, false)->size());
    // ReadBack also returns whatever came beyond the count, so surplus bytes fail the comparison
    // as missing ones do.
    EXPECT_EQ(pty.ReadBack(expected.size(), 20000), expected);
}

TEST_F(FeedTest, PtyPrintsItsFarEndAndWaitsForAReader) {
    // The length is given as 8 to match the bytes listed. The last two are XON and XOFF, which a
    // line with software flow control would swallow, and a line that processes output would alter
    // the newline; a raw line must pass all three.
    const fs::path in = Write("in.bin", std::string("\x1b\xf7\x2b\x2c\x2d\n\x11\x13", 8));
    const std::string cmd = Quoted(Feed()) + " --pty --raw --baud 115200 " + Quoted(in.string());
    FILE* feed = ::popen(cmd.c_str(), "r");
    ASSERT_NE(feed, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, feed), nullptr);
    std::string path(line);
    // For an empty line find_last_not_of gives npos, and npos + 1 is 0, so the whole string goes
    // and the prefix check below fails cleanly.
    path.erase(path.find_last_not_of("\r\n") + 1);
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    // Without this pause a feed that did not wait could go unnoticed, as the reader would open the
    // line at almost the same moment.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(100)); // nothing is sent before a reader comes
    const TPortHandle h = PortOpen(path);
    ASSERT_NE(h, kInvalidPort);
    PortSetLine(h, 115200);
    PortPurge(h);
    EXPECT_EQ(ReadPort(h, 8), std::string("\x1b\xf7\x2b\x2c\x2d\n\x11\x13", 8));
    PortClose(h); // the reader goes: the feed ends
    // pclose waits for the process, so it has to come after PortClose, which is what lets the feed
    // end.
    EXPECT_EQ(::pclose(feed), 0);
}

// A reader that closes the pseudo-terminal in the middle of the stream ends the
// run with an error: the feed must not wait for good on a line nobody reads.
TEST_F(FeedTest, PtyReaderGoingAwayMidStreamEndsTheRun) {
    // 1 << 20 is 1048576 bytes, far more than a terminal line buffers, so the feed is still
    // writing when the reader leaves after 100 of them.
    const fs::path in = Write("in.bin", std::string(1 << 20, '\x21'));
    // A pipe and fork rather than popen, because the test needs the process id to watch the feed
    // with a time limit and to kill it.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t feed = ::fork();
    ASSERT_GE(feed, 0);
    if (feed == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        // The error text goes to a file, which the parent can read once the child has ended
        // without having to drain a second pipe meanwhile.
        const std::string err = (dir / "err").string();
        ::freopen(err.c_str(), "w", stderr);
        ::execl(Feed().c_str(), "lumetra-feed", "--pty", "--raw", "--fast", in.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // Reads up to the first newline only. The parent has closed its own copy of the write end, so
    // a child that dies early gives end of file here, and the prefix check fails instead of the
    // read blocking.
    std::string path;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        path += c;
    ::close(out[0]);
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    const TPortHandle h = PortOpen(path);
    ASSERT_NE(h, kInvalidPort);
    PortSetLine(h, 115200);
    // Receiving these bytes proves that the stream is under way before the port is closed.
    EXPECT_EQ(ReadPort(h, 100).size(), 100u);
    PortClose(h);

    int status = 0;
    pid_t done = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG, 0 means the feed is still running. Its process id or an error (-1) ends the
    // loop.
    while ((done = ::waitpid(feed, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Killed and then reaped, so that a failing run leaves no process behind.
    if (done == 0) {
        ::kill(feed, SIGKILL);
        ::waitpid(feed, &status, 0);
        FAIL() << "lumetra-feed still writing a minute after the reader went away";
    }
    ASSERT_TRUE(WIFEXITED(status));
    // The reader that had taken the whole stream in the test before this one gave status 0; here
    // the rest was never delivered.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream errFile(dir / "err");
    const std::string err((std::istreambuf_iterator<char>(errFile)),
                          std::istreambuf_iterator<char>());
    EXPECT_NE(err.find("the receiving side went away"), std::string::npos) << err;
}

namespace {

// Everything a test socket receives until the sender closes it (stream) or no
// datagram came for a while (datagrams), within a bound.
std::string ReceiveAll(TSocket socket, bool datagrams) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        TSocketWatch watch;
        watch.Socket = socket;
        // For datagrams, 500 ms of silence counts as the end, as there is no close to see. For a
        // stream a silent second only means another round, until the sender closes or 20 s have
        // passed.
        SocketWait(&watch, 1, nullptr, datagrams ? 500 : 1000);
        if (!watch.Readable && !watch.Broken) {
            if (datagrams)
                break;
            continue;
        }
        std::uint8_t chunk[4096];
        std::size_t n = 0;
        TSocketAddress from;
        const TSocketRead result =
            SocketRead(socket, chunk, sizeof chunk, n, datagrams ? &from : nullptr);
        if (result == TSocketRead::Data)
            got.append(reinterpret_cast<const char*>(chunk), n);
        else if (result != TSocketRead::Empty)
            break;
    }
    return got;
}

// Port 0 asks the system for a free port, which the tests read back with SocketLocalPort. The
// check is an EXPECT because ASSERT cannot be used in a function that returns a value.
TSocketAddress Loopback(std::uint16_t port) {
    TSocketAddress address;
    EXPECT_TRUE(SocketNumericAddress("127.0.0.1", port, address));
    return address;
}

} // namespace

// Each network option, paced and at full speed, delivers every byte (0xFF too) to
// a receiver of the test's own on loopback.
TEST_F(FeedTest, NetworkOptionsDeliverEveryByteToTheirReceiver) {
    // 600 is 2 * 256 + 88: each byte value comes at least twice, and 0 to 87 a third time.
    std::string data;
    for (int i = 0; i < 600; ++i)
        data += static_cast<char>(i % 256);
    const fs::path in = Write("in.bin", data);
    for (const std::string pace : {"--baud 115200", "--fast"}) {
        SCOPED_TRACE(pace);
        std::string why;
        // --tcp: a window that listens. The feed ends its stream, and ends itself
        // once the window has closed the connection.
        {
            // Listening starts before the feed does, so its connection cannot be refused for
            // coming too early.
            const TSocket listener = SocketListen(Loopback(0), why);
            ASSERT_NE(listener, kInvalidSocket) << why;
            const std::string where = "127.0.0.1:" + std::to_string(SocketLocalPort(listener));
            const std::string cmd =
                Quoted(Feed()) + " --raw " + pace + " --tcp " + where + " " + Quoted(in.string());
            // popen returns at once, where RunFeed would wait for a feed that is itself waiting
            // for this test to read and close.
            FILE* feed = ::popen(cmd.c_str(), "r");
            ASSERT_NE(feed, nullptr);
            TSocketAddress peer;
            const TSocket from = SocketAcceptNow(listener, 10000, peer);
            ASSERT_NE(from, kInvalidSocket);
            EXPECT_EQ(ReceiveAll(from, false), data);
            SocketClose(from);
            EXPECT_EQ(::pclose(feed), 0);
            SocketClose(listener);
        }
        // --udp: a window on datagrams.
        {
            // Bound before the run, so that the datagrams wait in the socket's buffer until they
            // are read after the feed has ended.
            const TSocket socket = SocketBindDatagram(Loopback(0), why);
            ASSERT_NE(socket, kInvalidSocket) << why;
            const std::string where = "127.0.0.1:" + std::to_string(SocketLocalPort(socket));
            const TRun run =
                RunFeed("--raw " + pace + " --udp " + where + " " + Quoted(in.string()), dir);
            EXPECT_EQ(run.Status, 0) << run.Err;
            EXPECT_EQ(ReceiveAll(socket, true), data);
            SocketClose(socket);
        }
        // --listen: the feed waits, says where, and sends to the window that comes.
        {
            // Finds a free port number, since the feed has to be told one. The probe is closed
            // first because the feed must bind that same port.
            const TSocket probe = SocketListen(Loopback(0), why);
            const std::uint16_t port = SocketLocalPort(probe);
            SocketClose(probe);
            const std::string where = "127.0.0.1:" + std::to_string(port);
            const std::string cmd = Quoted(Feed()) + " --raw " + pace + " --listen " + where + " " +
                                    Quoted(in.string());
            FILE* feed = ::popen(cmd.c_str(), "r");
            ASSERT_NE(feed, nullptr);
            char line[256] = {};
            // Waiting for this line makes sure the feed is listening before the test connects.
            ASSERT_NE(std::fgets(line, sizeof line, feed), nullptr);
            EXPECT_EQ(std::string(line), "listening on " + where + "\n");
            const TSocket socket = SocketConnectNow(Loopback(port), why);
            ASSERT_NE(socket, kInvalidSocket) << why;
            EXPECT_EQ(ReceiveAll(socket, false), data);
            SocketClose(socket);
            EXPECT_EQ(::pclose(feed), 0);
        }
    }
}

// A receiver that closes the connection with bytes of it unread (a reset) did not
// take the stream: lumetra-feed --tcp says so and ends with 1, at full speed and
// paced.
TEST_F(FeedTest, TcpReceiverThatDropsTheStreamUnreadIsAFailure) {
    const fs::path in = Write("in.bin", std::string(600, '\x21'));
    for (const std::string pace : {"--baud 115200", "--fast"}) {
        SCOPED_TRACE(pace);
        std::string why;
        const TSocket listener = SocketListen(Loopback(0), why);
        ASSERT_NE(listener, kInvalidSocket) << why;
        const std::string where = "127.0.0.1:" + std::to_string(SocketLocalPort(listener));
        // Only the error output goes to a file; standard output stays on the pipe that popen
        // opened.
        const std::string cmd = Quoted(Feed()) + " --raw " + pace + " --tcp " + where + " " +
                                Quoted(in.string()) + " 2>" + Quoted((dir / "err").string());
        FILE* feed = ::popen(cmd.c_str(), "r");
        ASSERT_NE(feed, nullptr);
        TSocketAddress peer;
        const TSocket from = SocketAcceptNow(listener, 10000, peer);
        ASSERT_NE(from, kInvalidSocket);
        // Once bytes are there, a close without reading them resets the connection.
        TSocketWatch watch;
        watch.Socket = from;
        // Up to 20000 waits of 1 ms, so about 20 s. Closing before bytes had come would be an
        // ordinary close, not the reset this test is about.
        for (int tries = 0; tries < 20000 && !watch.Readable; ++tries)
            SocketWait(&watch, 1, nullptr, 1);
        ASSERT_TRUE(watch.Readable);
        SocketClose(from);
        const int raw = ::pclose(feed);
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        std::ifstream errFile(dir / "err");
        const std::string err((std::istreambuf_iterator<char>(errFile)),
                              std::istreambuf_iterator<char>());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // Either message will do, so the result does not hang on the point at which the feed
        // notices the reset.
        EXPECT_TRUE(err.find("went away") != std::string::npos ||
                    err.find("broke before the window had read all") != std::string::npos)
            << err;
        SocketClose(listener);
    }
}
