// The network inputs end to end on loopback: from a sender (or a server) of the
// test's own through the core's port and reader into the paper and the journal,
// with the state the status bar shows; bad port values; the Telnet serial server
// side as a small server of the test's own that checks what it was asked.
#include "app/PrinterCore.h"
#include "journal/JournalSource.h"
#include "printout/Records.h"
#include "serial/SocketLayer.h"
#include "serial/TelnetComPort.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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
    TPrinterCore& Start(const std::string& port, const std::string& more = "") {
        std::ofstream(settings) << "[Interface]\nPort=" << port << "\n" << more;
        core = std::make_unique<TPrinterCore>(settings, (dir / "dev").string());
        core->OnMessage = [this](const std::string& text) { messages.push_back(text); };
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

TEST_F(NetworkInputTest, ASecondSenderIsToldWhyAndClosedWhileOneIsPrinting) {
    const std::uint16_t port = FreePort(false);
    Start("tcp-listen://127.0.0.1:" + std::to_string(port));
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
    EXPECT_NE(line.find("busy with another sender"), std::string::npos) << line;
    EXPECT_EQ(line.back(), '\n');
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
    const std::uint16_t good = FreePort(false);
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.Name);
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
