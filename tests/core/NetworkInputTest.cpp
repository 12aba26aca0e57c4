// The network inputs end to end on loopback: from a sender (or a server) of the
// test's own through the core's port and reader into the paper and the journal,
// with the state the status bar shows; bad port values; the Telnet serial server
// side as a small server of the test's own that checks what it was asked.
#include "core/PrinterCore.h"
#include "engine/TextCodec.h"
#include "journal/JournalSource.h"
#include "printout/Records.h"
#include "serial/SocketLayer.h"
#include "serial/TelnetComPort.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace lumetra;
using lumetra::test::PumpUntil;
namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<std::uint8_t>;
constexpr std::uint8_t IAC = 255;

TSocketAddress Loopback(std::uint16_t port) {
    TSocketAddress address;
    EXPECT_TRUE(SocketNumericAddress("127.0.0.1", port, address));
    return address;
}

// A loopback port free a moment ago, of the kind the form binds.
std::uint16_t FreePort(bool datagram) {
    std::string why;
    const TSocket probe =
        datagram ? SocketBindDatagram(Loopback(0), why) : SocketListen(Loopback(0), why);
    EXPECT_NE(probe, kInvalidSocket) << why;
    const std::uint16_t port = SocketLocalPort(probe);
    SocketClose(probe);
    return port;
}

// Reads from a test socket until `done` holds (a failure when it never does) or,
// with no `done`, until the peer closes.
TBytes ReadUntil(TSocket socket, const std::function<bool(const TBytes&)>& done = {}) {
    TBytes seen;
    while (!done || !done(seen)) {
        TSocketWatch watch;
        watch.Socket = socket;
        if (!PumpUntil(
                [&] {
                    SocketWait(&watch, 1, nullptr, 1);
                    return watch.Readable || watch.Broken;
                },
                10000))
            break;
        std::uint8_t chunk[512];
        std::size_t got = 0;
        const TSocketRead result = SocketRead(socket, chunk, sizeof chunk, got);
        if (result == TSocketRead::Empty)
            continue;
        if (result != TSocketRead::Data)
            break;
        seen.insert(seen.end(), chunk, chunk + got);
    }
    if (done) {
        EXPECT_TRUE(done(seen)) << "never heard what was waited for";
    }
    return seen;
}

// A TCP server of the test's own on loopback, as a serial server in raw or Telnet
// mode is: takes one connection and sends what it is told.
struct TServer {
    explicit TServer(std::uint16_t port) : Port(port) { Listen(); }
    ~TServer() {
        SocketClose(Client);
        SocketClose(Listener);
    }
    void Listen() {
        std::string why;
        Listener = SocketListen(Loopback(Port), why);
        ASSERT_NE(Listener, kInvalidSocket) << why;
    }
    bool Accept() {
        TSocketAddress peer;
        Client = SocketAcceptNow(Listener, 10000, peer);
        return Client != kInvalidSocket;
    }
    void Send(const TBytes& bytes) {
        ASSERT_TRUE(SocketSendAll(Client, bytes.data(), bytes.size()));
    }
    void GoAway() {
        SocketClose(Client);
        SocketClose(Listener);
        Client = Listener = kInvalidSocket;
    }
    std::uint16_t Port;
    TSocket Listener = kInvalidSocket;
    TSocket Client = kInvalidSocket;
};

// What a Telnet serial server heard from its client.
struct TTelnetHeard {
    bool OfferedComPort = false;
    std::int32_t Baud = 0;
    int DataSize = 0, Parity = 0, StopSize = 0;
    TBytes Data;                    // bytes outside any command: must stay empty
    std::vector<std::string> Other; // every other command, as "verb option"
};

// The server's side of the negotiation, written from the protocol rather than
// from our client: commands, subnegotiations with doubled 0xFF, plain data.
TTelnetHeard ParseClient(const TBytes& in) {
    TTelnetHeard heard;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != IAC) {
            heard.Data.push_back(in[i]);
            continue;
        }
        if (i + 1 >= in.size())
            break;
        const std::uint8_t verb = in[++i];
        if (verb == IAC) {
            heard.Data.push_back(IAC);
        } else if (verb >= 251 && verb <= 254 && i + 1 < in.size()) {
            const std::uint8_t option = in[++i];
            if (verb == 251 && option == 44)
                heard.OfferedComPort = true;
            else
                heard.Other.push_back(std::to_string(verb) + " " + std::to_string(option));
        } else if (verb == 250) {
            TBytes sub;
            while (++i < in.size()) {
                if (in[i] == IAC && i + 1 < in.size() && in[i + 1] == IAC) {
                    sub.push_back(IAC);
                    ++i;
                } else if (in[i] == IAC && i + 1 < in.size() && in[i + 1] == 240) {
                    ++i;
                    break;
                } else {
                    sub.push_back(in[i]);
                }
            }
            if (sub.size() >= 3 && sub[0] == 44) {
                if (sub[1] == 1 && sub.size() == 6)
                    heard.Baud = (sub[2] << 24) | (sub[3] << 16) | (sub[4] << 8) | sub[5];
                if (sub[1] == 2)
                    heard.DataSize = sub[2];
                if (sub[1] == 3)
                    heard.Parity = sub[2];
                if (sub[1] == 4)
                    heard.StopSize = sub[2];
            }
        }
    }
    return heard;
}

bool SettingsHeard(const TBytes& seen) {
    const TTelnetHeard heard = ParseClient(seen);
    return heard.Baud != 0 && heard.DataSize != 0 && heard.Parity != 0 && heard.StopSize != 0;
}

class NetworkInputTest : public ::testing::Test {
  protected:
    NetworkInputTest() {
        dir = fs::temp_directory_path() /
              ("lumetra-net-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "dev");
        settings = dir / "lumetra-printer.ini";
    }
    ~NetworkInputTest() override {
        core.reset();
        fs::remove_all(dir);
    }
    // `waitMs`, when not negative, is how long a sender waits for its turn.
    TPrinterCore& Start(const std::string& port, const std::string& more = "", int waitMs = -1) {
        std::ofstream(settings) << "[Interface]\nPort=" << port << "\n" << more;
        core = std::make_unique<TPrinterCore>(settings, (dir / "dev").string());
        if (waitMs >= 0) {
            TPortSettings limited = core->Port().Settings();
            limited.SenderLimits.WaitMs = waitMs;
            core->Port().SetSettings(limited);
        }
        QObject::connect(core.get(), &TPrinterCore::Message,
                         [this](const std::string& text) { messages.push_back(text); });
        core->Start();
        return *core;
    }
    std::string StateText() const { return PortStatusText(core->Port().Status()); }
    bool Printed(std::uint64_t count) {
        return PumpUntil([&] { return core->BytesProcessed() >= count; }) &&
               core->BytesProcessed() == count;
    }
    // The last sheet's bytes as the journal on disk holds them, after teardown.
    TBytes JournalAfterTeardown() {
        core.reset();
        TJournalFiles files(dir / "lumetra-printer.journal");
        const THistoryIndex index = THistoryIndex::Build(files, files.Begin());
        if (index.SheetCount() == 0)
            return {};
        return SheetBytes(index, files, index.SheetCount() - 1);
    }

    fs::path dir, settings;
    std::unique_ptr<TPrinterCore> core;
    std::vector<std::string> messages;
};

// Print data: glyph codes and a line feed, with 0xFF (a code of its own) inside.
const TBytes kFirst = {43, 44, 0xFF, 45, 10};
const TBytes kSecond = {46, 0xFF, 0xFF, 47, 10};

TBytes Joined(const TBytes& a, const TBytes& b) {
    TBytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Doubles every 0xFF, as a Telnet server sends data.
TBytes Escaped(const TBytes& data) {
    TBytes out;
    for (const std::uint8_t b : data) {
        out.push_back(b);
        if (b == IAC)
            out.push_back(IAC);
    }
    return out;
}

// lumetra-feed, run beside the core: its standard output and error go to files.
class TFeedRun {
  public:
    TFeedRun(const fs::path& folder, const std::string& name, const std::vector<std::string>& args)
        : FErr(folder / (name + ".err")) {
        std::vector<std::string> all = {LUMETRA_FEED_EXE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string out = (folder / (name + ".out")).string();
        const std::string err = FErr.string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int spawned = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << LUMETRA_FEED_EXE;
        if (spawned != 0)
            FPid = -1;
    }
    ~TFeedRun() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TFeedRun(const TFeedRun&) = delete;
    TFeedRun& operator=(const TFeedRun&) = delete;

    // True once it has ended (`block`: waits for that).
    bool Ended(bool block = false) {
        if (FPid <= 0)
            return true;
        int status = 0;
        if (::waitpid(FPid, &status, block ? 0 : WNOHANG) != FPid)
            return false;
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        FPid = -1;
        return true;
    }
    int Status() const { return FStatus; }
    std::string Said() const {
        std::ifstream in(FErr, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    fs::path FErr;
    pid_t FPid = -1;
    int FStatus = -1;
};

// The print stream of one line of text, as lumetra-feed makes it.
TBytes Job(const std::string& text) {
    return *EncodeText(text + "\n", 8, false);
}

// The printed lines of `stream`, sorted.
std::vector<std::string> SortedLines(const TBytes& stream) {
    std::vector<std::string> lines;
    std::istringstream in(Transcript(stream));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

// Each form with two senders (or two connections to the server) in a row: the
// bytes of both reach the paper and the journal in order, the state tells who
// is there, and a server that went away is found again when it comes back.
TEST_F(NetworkInputTest, EachFormPrintsTwoSendersInARowIntoThePaperAndTheJournal) {
    enum class TSide { WeListen, WeConnect };
    const struct {
        const char* Scheme;
        TSide Side;
        bool Datagram, Telnet;
    } forms[] = {
        {"tcp-listen", TSide::WeListen, false, false},
        {"udp", TSide::WeListen, true, false},
        {"tcp", TSide::WeConnect, false, false},
        {"rfc2217", TSide::WeConnect, false, true},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.Scheme);
        const std::uint16_t port = FreePort(form.Datagram);
        const std::string name = std::string(form.Scheme) + "://127.0.0.1:" + std::to_string(port);
        const std::string where = "127.0.0.1:" + std::to_string(port);
        if (form.Side == TSide::WeListen) {
            TPrinterCore& c = Start(name);
            EXPECT_EQ(StateText(), name + " \u00b7 listening on " + where);
            for (const TBytes& bytes : {kFirst, kSecond}) {
                const std::uint64_t before = c.BytesProcessed();
                std::string why;
                TSocket sender = kInvalidSocket;
                if (form.Datagram) {
                    sender = SocketDatagramFor(Loopback(port), why);
                    ASSERT_TRUE(SocketSendTo(sender, bytes.data(), bytes.size(), Loopback(port)));
                } else {
                    sender = SocketConnectNow(Loopback(port), why);
                    ASSERT_NE(sender, kInvalidSocket) << why;
                    ASSERT_TRUE(SocketSendAll(sender, bytes.data(), bytes.size()));
                }
                ASSERT_TRUE(Printed(before + bytes.size()));
                EXPECT_NE(StateText().find(" \u00b7 from 127.0.0.1:"), std::string::npos)
                    << StateText();
                SocketClose(sender);
                if (!form.Datagram) {
                    EXPECT_TRUE(PumpUntil(
                        [&] { return StateText().find("listening on") != std::string::npos; }));
                    // Listening again, not waiting for a server.
                    EXPECT_EQ(c.Port().Status().State, TPortState::Connected);
                }
            }
        } else {
            TServer server(port);
            TPrinterCore& c = Start(name);
            for (const TBytes& bytes : {kFirst, kSecond}) {
                ASSERT_TRUE(server.Accept());
                EXPECT_TRUE(PumpUntil([&] {
                    return StateText() == name + " \u00b7 connected to " + where;
                })) << StateText();
                if (form.Telnet) {
                    server.Send({IAC, 253, 44}); // DO COM-PORT-OPTION
                    const TBytes asked = ReadUntil(server.Client, SettingsHeard);
                    EXPECT_TRUE(ParseClient(asked).OfferedComPort);
                    EXPECT_EQ(ParseClient(asked).Baud, 9600);
                }
                const std::uint64_t before = c.BytesProcessed();
                server.Send(form.Telnet ? Escaped(bytes) : bytes);
                ASSERT_TRUE(Printed(before + bytes.size()));
                // The server goes away and comes back on the same port.
                server.GoAway();
                EXPECT_TRUE(PumpUntil([&] {
                    return StateText() == name + " \u00b7 waiting for " + where;
                })) << StateText();
                server.Listen();
            }
        }
        EXPECT_EQ(core->Stream().State().LineDots, 16) << "two printed lines";
        EXPECT_EQ(JournalAfterTeardown(), Joined(kFirst, kSecond));
        EXPECT_TRUE(messages.empty()) << messages.front();
        fs::remove_all(dir / "lumetra-printer.journal");
        messages.clear();
    }
}

// A sender that comes while another prints waits for its turn; one still waiting
// after the wait limit reads a line that says why, is closed, and nothing of it
// prints.
TEST_F(NetworkInputTest, ASenderThatWaitsTooLongIsToldWhyAndNothingOfItPrints) {
    const std::uint16_t port = FreePort(false);
    Start("tcp-listen://127.0.0.1:" + std::to_string(port), "", 100);
    std::string why;
    const TSocket first = SocketConnectNow(Loopback(port), why);
    ASSERT_NE(first, kInvalidSocket) << why;
    ASSERT_TRUE(SocketSendAll(first, kFirst.data(), kFirst.size()));
    ASSERT_TRUE(Printed(kFirst.size()));

    const TSocket second = SocketConnectNow(Loopback(port), why);
    ASSERT_NE(second, kInvalidSocket) << why;
    SocketSendAll(second, kSecond.data(), kSecond.size());
    // It reads a line that says why, then the close.
    const TBytes told = ReadUntil(second);
    const std::string line(told.begin(), told.end());
    EXPECT_EQ(line, "lumetra-printer: busy with another sender; closing.\r\n");
    std::uint8_t more = 0;
    std::size_t got = 0;
    const TSocketRead after = SocketRead(second, &more, 1, got);
    EXPECT_TRUE(after == TSocketRead::Closed || after == TSocketRead::Failed)
        << "the second sender is still connected";
    SocketClose(second);

    // The first goes on printing; nothing of the second was taken.
    ASSERT_TRUE(SocketSendAll(first, kFirst.data(), kFirst.size()));
    ASSERT_TRUE(Printed(2 * kFirst.size()));
    SocketClose(first);
    EXPECT_EQ(JournalAfterTeardown(), Joined(kFirst, kFirst));
}

// Jobs sent one connection each, one right after the other, all print, in the
// order they came: from senders that close as soon as they have sent (and never
// read), from lumetra-feed runs one after the other, and from as many runs at
// once, more than wait in line.
TEST_F(NetworkInputTest, JobsInARowAllPrint) {
    constexpr int kJobs = 30;
    const struct {
        const char* What;
        bool Feed, AtOnce;
    } ways[] = {
        {"senders that close at once", false, false},
        {"lumetra-feed runs in a row", true, false},
        {"lumetra-feed runs at once", true, true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.What);
        const std::uint16_t port = FreePort(false);
        const std::string where = "127.0.0.1:" + std::to_string(port);
        // No sender here waits longer than the others take to print.
        TPrinterCore& c = Start("tcp-listen://" + where, "", 600000);
        TBytes expected;
        std::vector<std::string> texts;
        for (int i = 0; i < kJobs; ++i) {
            texts.push_back("JOB " + std::to_string(i + 1));
            const TBytes job = Job(texts.back());
            expected.insert(expected.end(), job.begin(), job.end());
            std::ofstream(dir / ("job" + std::to_string(i) + ".txt")) << texts.back() << "\n";
        }
        // The senders run on a thread of their own while this one serves the window.
        std::vector<int> statuses;
        std::vector<std::string> said;
        std::atomic<bool> sent{false};
        std::thread senders([&] {
            std::vector<std::unique_ptr<TFeedRun>> runs;
            for (int i = 0; i < kJobs; ++i) {
                if (!way.Feed) {
                    std::string why;
                    const TBytes job = Job(texts[i]);
                    const TSocket sender = SocketConnectNow(Loopback(port), why);
                    EXPECT_NE(sender, kInvalidSocket) << why;
                    EXPECT_TRUE(SocketSendAll(sender, job.data(), job.size()));
                    SocketClose(sender);
                    continue;
                }
                runs.push_back(std::make_unique<TFeedRun>(
                    dir, "feed" + std::to_string(i),
                    std::vector<std::string>{
                        "--tcp", where, "--fast",
                        (dir / ("job" + std::to_string(i) + ".txt")).string()}));
                if (!way.AtOnce)
                    runs.back()->Ended(true);
            }
            for (const auto& run : runs) {
                run->Ended(true);
                statuses.push_back(run->Status());
                said.push_back(run->Said());
            }
            sent = true;
        });
        const bool allSent = PumpUntil([&] { return sent.load(); }, 120000);
        if (!allSent)
            c.Port().ClosePort(); // the senders that still wait see their end
        senders.join();
        ASSERT_TRUE(allSent);
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            EXPECT_EQ(statuses[i], 0) << "job " << i + 1 << ": " << said[i];
            EXPECT_EQ(said[i], "") << "job " << i + 1;
        }
        EXPECT_TRUE(PumpUntil([&] { return c.BytesProcessed() >= expected.size(); }))
            << c.BytesProcessed() << " of " << expected.size() << " bytes";
        const TBytes printed = JournalAfterTeardown();
        if (way.AtOnce)
            EXPECT_EQ(SortedLines(printed), SortedLines(expected));
        else
            EXPECT_EQ(Transcript(printed), Transcript(expected));
        fs::remove_all(dir / "lumetra-printer.journal");
    }
}

// lumetra-feed told that the window is busy says so and ends with 1, and nothing
// of it prints; with --wait it sends again until the window takes it, and ends
// with 0 once the window has read all.
TEST_F(NetworkInputTest, ARefusedFeedSaysWhyAndWaitSendsItWhenItsTurnComes) {
    const std::uint16_t port = FreePort(false);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    TPrinterCore& c = Start("tcp-listen://" + where, "", 200);
    std::string why;
    const TSocket holder = SocketConnectNow(Loopback(port), why);
    ASSERT_NE(holder, kInvalidSocket) << why;
    ASSERT_TRUE(SocketSendAll(holder, kFirst.data(), kFirst.size()));
    ASSERT_TRUE(Printed(kFirst.size()));

    std::ofstream(dir / "refused.txt") << "REFUSED\n";
    TFeedRun refused(dir, "refused", {"--tcp", where, "--fast", (dir / "refused.txt").string()});
    ASSERT_TRUE(PumpUntil([&] { return refused.Ended(); }, 60000));
    EXPECT_EQ(refused.Status(), 1);
    const std::string told = refused.Said();
    EXPECT_EQ(told, "lumetra-feed: --tcp " + where +
                        ": lumetra-printer: busy with another sender; closing. (nothing printed; "
                        "--wait waits for a turn)\n");
    EXPECT_EQ(c.BytesProcessed(), kFirst.size());

    std::ofstream(dir / "waits.txt") << "WAITS\n";
    TFeedRun waits(dir, "waits",
                   {"--tcp", where, "--wait", "--fast", (dir / "waits.txt").string()});
    ASSERT_TRUE(PumpUntil(
        [&] { return waits.Said().find("(waiting for a turn)") != std::string::npos; }, 60000))
        << waits.Said();
    EXPECT_FALSE(waits.Ended());
    SocketClose(holder);
    ASSERT_TRUE(PumpUntil([&] { return waits.Ended(); }, 60000));
    const std::string waited = waits.Said();
    EXPECT_EQ(waits.Status(), 0) << waited;
    EXPECT_EQ(std::count(waited.begin(), waited.end(), '\n'), 1) << "told once: " << waited;
    const TBytes job = Job("WAITS");
    EXPECT_TRUE(Printed(kFirst.size() + job.size()));
    EXPECT_EQ(JournalAfterTeardown(), Joined(kFirst, job));
}

// A sender that stays connected but sends nothing keeps the port while nobody
// else wants it; once another waits, it yields when it has been quiet for the
// settings' Idle, reads why, and the other prints.
TEST_F(NetworkInputTest, AQuietSenderYieldsToOneThatWaitsAfterTheIdleTime) {
    using TClock = std::chrono::steady_clock;
    const std::uint16_t port = FreePort(false);
    Start("tcp-listen://127.0.0.1:" + std::to_string(port), "Idle=1\n");
    std::string why;
    const TSocket holder = SocketConnectNow(Loopback(port), why);
    ASSERT_NE(holder, kInvalidSocket) << why;
    ASSERT_TRUE(SocketSendAll(holder, kFirst.data(), kFirst.size()));
    ASSERT_TRUE(Printed(kFirst.size()));
    // Quiet for longer than Idle with nobody waiting: still its port.
    lumetra::test::PumpFor(1500);
    const auto lastSent = TClock::now();
    ASSERT_TRUE(SocketSendAll(holder, kFirst.data(), kFirst.size()));
    ASSERT_TRUE(Printed(2 * kFirst.size()));

    const TSocket newcomer = SocketConnectNow(Loopback(port), why);
    ASSERT_NE(newcomer, kInvalidSocket) << why;
    ASSERT_TRUE(SocketSendAll(newcomer, kSecond.data(), kSecond.size()));
    const TBytes told = ReadUntil(holder);
    EXPECT_GE(TClock::now() - lastSent, std::chrono::seconds(1)) << "yielded before Idle";
    EXPECT_EQ(
        std::string(told.begin(), told.end()),
        "lumetra-printer: nothing came for too long while another sender waits; closing.\r\n");
    ASSERT_TRUE(Printed(2 * kFirst.size() + kSecond.size()));
    SocketClose(newcomer);
    SocketClose(holder);
    EXPECT_EQ(JournalAfterTeardown(), Joined(Joined(kFirst, kFirst), kSecond));
}

// Picking the listening port again in the list starts it afresh: the sender that
// held it is closed, and the next one prints.
TEST_F(NetworkInputTest, PickingTheListeningPortAgainStartsItAfresh) {
    const std::uint16_t port = FreePort(false);
    const std::string name = "tcp-listen://127.0.0.1:" + std::to_string(port);
    TPrinterCore& c = Start(name);
    std::string why;
    const TSocket holder = SocketConnectNow(Loopback(port), why);
    ASSERT_NE(holder, kInvalidSocket) << why;
    ASSERT_TRUE(SocketSendAll(holder, kFirst.data(), kFirst.size()));
    ASSERT_TRUE(Printed(kFirst.size()));

    c.ChoosePort(name);
    EXPECT_EQ(StateText(), name + " \u00b7 listening on 127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(ReadUntil(holder).empty()) << "the holder's connection ends";
    const TSocket next = SocketConnectNow(Loopback(port), why);
    ASSERT_NE(next, kInvalidSocket) << why;
    ASSERT_TRUE(SocketSendAll(next, kSecond.data(), kSecond.size()));
    ASSERT_TRUE(Printed(kFirst.size() + kSecond.size()));
    SocketClose(next);
    SocketClose(holder);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(JournalAfterTeardown(), Joined(kFirst, kSecond));
}

// The serial server in Telnet mode is asked for the settings' speed and 8N1; it
// hears nothing else from us but refusals of options we do not speak (once each);
// its 0xFF data bytes, doubled on the wire, arrive once, also when the doubling
// is split between two packets.
TEST_F(NetworkInputTest, TheTelnetSerialServerIsSetToTheSpeedAndItsEscapedDataArrivesOnce) {
    const std::uint16_t port = FreePort(false);
    TServer server(port);
    TPrinterCore& c = Start("rfc2217://127.0.0.1:" + std::to_string(port), "Baud=4800\n");
    ASSERT_TRUE(server.Accept());
    // A server that asks first, for things we refuse, and asks twice.
    const TBytes asks = {IAC, 253, 1, IAC, 251, 1, IAC, 253, 1, IAC, 253, 44};
    server.Send(asks);
    const TBytes asked = ReadUntil(server.Client, [](const TBytes& seen) {
        const TTelnetHeard heard = ParseClient(seen);
        return SettingsHeard(seen) && heard.Other.size() >= 6;
    });
    const TTelnetHeard heard = ParseClient(asked);
    EXPECT_TRUE(heard.OfferedComPort);
    EXPECT_EQ(heard.Baud, 4800);
    EXPECT_EQ(heard.DataSize, 8);
    EXPECT_EQ(heard.Parity, 1) << "none";
    EXPECT_EQ(heard.StopSize, 1);
    EXPECT_TRUE(heard.Data.empty()) << "bytes sent outside the negotiation";
    // Our offers (binary both ways, no go-ahead) and one refusal per asked option.
    EXPECT_EQ(heard.Other,
              (std::vector<std::string>{"251 0", "253 0", "251 3", "253 3", "252 1", "254 1"}));

    // The server confirms the speed inside its data, then sends data with 0xFF.
    server.Send({IAC, 250, 44, 101, 0, 0, 0x12, 0xC0, IAC, 240});
    const TBytes data = Joined(kFirst, kSecond);
    const TBytes wire = Escaped(data);
    const std::size_t split = 3; // between the two halves of the first doubled 0xFF
    ASSERT_EQ(wire[split - 1], IAC);
    server.Send(TBytes(wire.begin(), wire.begin() + split));
    ASSERT_TRUE(PumpUntil([&] { return c.BytesProcessed() == 2; }));
    server.Send(TBytes(wire.begin() + split, wire.end()));
    ASSERT_TRUE(Printed(data.size()));
    server.GoAway();
    EXPECT_EQ(JournalAfterTeardown(), data);
}

// A bad value says "Cannot open port X." with the reason, and the core goes on:
// the next good port opens.
TEST_F(NetworkInputTest, ABadValueSaysWhyAndTheNextPortStillOpens) {
    const std::uint16_t busyPort = FreePort(false);
    TServer holder(busyPort); // holds the address, so that it is in use
    const struct {
        std::string Name;
        std::string Reason; // part of the text under "Cannot open port X."
    } cases[] = {
        {"tcp-listen://127.0.0.1:notaport", "\"notaport\" is not a port number"},
        {"tcp-listen://127.0.0.1:0", "\"0\" is not a port number"},
        {"udp://127.0.0.1:65536", "\"65536\" is not a port number"},
        {"tcp://127.0.0.1", "The port number is missing"},
        {"tcp-listen://:9100", "An address is required"},
        {"rfc2217://[::1:9100", "[ADDRESS]:PORT"},
        {"udp://localhost:9100", "not a numeric address"},
        {"tcp-listen://127.0.0.1:" + std::to_string(busyPort), "in use"},
        {"tcp-listen://192.0.2.1:9100", "Cannot listen on 192.0.2.1:9100"},
        {"tcp://no-such-host.invalid:9100", "Cannot find host no-such-host.invalid"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.Name);
        // A port free now: one kept from an earlier round may have been taken
        // meanwhile by another program's connection on this machine.
        const std::uint16_t good = FreePort(false);
        messages.clear();
        TPrinterCore& c = Start(bad.Name);
        // An unknown host is found out on the reader's side, and told as it is.
        ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("Cannot open port " + bad.Name + ".\n", 0), 0u) << messages[0];
        EXPECT_NE(messages[0].find(bad.Reason), std::string::npos) << messages[0];
        EXPECT_EQ(c.Port().Status().State, TPortState::Failed);
        EXPECT_NE(StateText().find("failed: "), std::string::npos) << StateText();
        c.ChoosePort("tcp-listen://127.0.0.1:" + std::to_string(good));
        EXPECT_EQ(c.Port().Status().State, TPortState::Connected);
        EXPECT_EQ(messages.size(), 1u);
        core.reset();
    }
}

// Datagrams that come faster than the paper repaints are all taken, in order: the
// reader takes every datagram that waits at each read, not one.
TEST_F(NetworkInputTest, DatagramsAtAThousandASecondAllArriveInOrder) {
    const std::uint16_t port = FreePort(true);
    TPrinterCore& c = Start("udp://127.0.0.1:" + std::to_string(port));
    std::string why;
    const TSocket sender = SocketDatagramFor(Loopback(port), why);
    ASSERT_NE(sender, kInvalidSocket) << why;
    TBytes all;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i) {
        // A line of its number in glyph codes, so that order and loss both show.
        const TBytes datagram = {static_cast<std::uint8_t>(i / 100 % 10),
                                 static_cast<std::uint8_t>(i / 10 % 10),
                                 static_cast<std::uint8_t>(i % 10), 10};
        std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
        ASSERT_TRUE(SocketSendTo(sender, datagram.data(), datagram.size(), Loopback(port)));
        all.insert(all.end(), datagram.begin(), datagram.end());
        QCoreApplication::processEvents();
    }
    SocketClose(sender);
    EXPECT_TRUE(Printed(all.size())) << c.BytesProcessed() << " of " << all.size();
    EXPECT_EQ(JournalAfterTeardown(), all);
}

// The status shows the speed the Telnet serial server says its line runs at, as
// a serial port's shows the speed it was set to: once the server has told it,
// as it tells it again, and no more once the server has gone.
TEST_F(NetworkInputTest, TheStatusShowsTheSpeedTheTelnetSerialServerReported) {
    const std::uint16_t port = FreePort(false);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    const std::string name = "rfc2217://" + where;
    TServer server(port);
    Start(name, "Baud=4800\n");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first connection" : "after the server came back");
        ASSERT_TRUE(server.Accept());
        server.Send({IAC, 253, 44}); // DO COM-PORT-OPTION
        EXPECT_EQ(ParseClient(ReadUntil(server.Client, SettingsHeard)).Baud, 4800);
        // Not told yet: no speed.
        EXPECT_TRUE(PumpUntil([&] {
            return StateText() == name + " \u00b7 connected to " + where;
        })) << StateText();
        server.Send({IAC, 250, 44, 101, 0, 0, 0x12, 0xC0, IAC, 240}); // 4800
        EXPECT_TRUE(PumpUntil([&] {
            return StateText() == name + " \u00b7 4800 baud \u00b7 connected to " + where;
        })) << StateText();
        // The line runs at another speed than was asked for: the status says so.
        server.Send({IAC, 250, 44, 101, 0, 0, 0x09, 0x60, IAC, 240}); // 2400
        EXPECT_TRUE(PumpUntil([&] {
            return StateText() == name + " \u00b7 2400 baud \u00b7 connected to " + where;
        })) << StateText();
        server.GoAway();
        EXPECT_TRUE(PumpUntil([&] { return StateText() == name + " \u00b7 waiting for " + where; }))
            << StateText();
        server.Listen();
    }
    EXPECT_TRUE(messages.empty()) << messages.front();
}
