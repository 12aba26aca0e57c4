// The network inputs over Winsock, under Wine: each form from a sender (or a
// server) of the test's own on loopback through TSerialPort and the reader, with
// the state the status bar shows, and bad values. No window: the reader's
// hand-over is served on this thread.
#include "serial/ReaderThread.h"
#include "serial/SocketLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace lumetra;

namespace {

using TBytes = std::vector<std::uint8_t>;
using TClock = std::chrono::steady_clock;
// The telnet command byte. On a telnet connection a data byte of this value is sent twice.
constexpr std::uint8_t IAC = 255;

TSocketAddress Loopback(std::uint16_t port) {
    TSocketAddress address;
    EXPECT_TRUE(SocketNumericAddress("127.0.0.1", port, address));
    return address;
}

// Binds to port 0, which lets the system choose, then reads the number back and frees it for the
// caller to bind. TCP and UDP ports are numbered apart, so the probe must be of the kind the
// caller will use.
std::uint16_t FreePort(bool datagram) {
    std::string why;
    const TSocket probe =
        datagram ? SocketBindDatagram(Loopback(0), why) : SocketListen(Loopback(0), why);
    EXPECT_NE(probe, kInvalidSocket) << why;
    const std::uint16_t port = SocketLocalPort(probe);
    SocketClose(probe);
    return port;
}

// The port and its reader, with every byte the reader hands over kept.
struct TReceiver {
    explicit TReceiver(const std::string& name, TSenderLimits limits = {}) {
        Port.PortName = name;
        Port.FSenderLimits = limits;
        Port.OnMessage = [this](const std::string& text) { Messages.push_back(text); };
        // The message handler is set before this call, so a refusal to open is already in Messages
        // when the constructor returns.
        Port.OpenPort();
        Reader = std::make_unique<XInterface>(
            Port, Terminated, [this](std::uint8_t b) { Bytes.push_back(b); },
            [this] {
                {
                    // Lock guards Rung alone. The inner block releases it before the notify, so
                    // the woken thread need not wait for it.
                    std::lock_guard<std::mutex> guard(Lock);
                    Rung = true;
                }
                Bell.notify_all();
            });
    }
    // The flag is set before the port is kicked and the reader destroyed, so the request to stop
    // is visible by then. The reader goes while the port and the fields its callbacks use still
    // exist.
    ~TReceiver() {
        Terminated = true;
        Port.Kick();
        Reader.reset();
    }
    // Serves hand-overs until `done` holds or ten seconds pass.
    template <typename F> bool Until(F&& done) {
        const auto end = TClock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (TClock::now() > end)
                return false;
            {
                std::unique_lock<std::mutex> guard(Lock);
                // The wait ends after 10 ms even without a ring, so `done` is also checked for
                // changes that ring no bell, such as a flag set by another thread. Rung is cleared
                // before serving, so a ring that comes meanwhile is kept for the next round.
                Bell.wait_for(guard, std::chrono::milliseconds(10), [this] { return Rung; });
                Rung = false;
            }
            Reader->ServeHandOver();
        }
        return true;
    }
    std::string State() const { return PortStatusText(Port.Status()); }

    TSerialPort Port;
    std::atomic<bool> Terminated{false};
    std::mutex Lock;
    std::condition_variable Bell;
    bool Rung = false;
    TBytes Bytes;
    std::vector<std::string> Messages;
    std::unique_ptr<XInterface> Reader;
};

// Holds 255 both alone and as a pair: a raw form must keep the pair as two bytes, and a telnet
// form must undo the doubling. These 9 bytes, three of them 255, become 12 once escaped.
const TBytes kData = {43, 44, 0xFF, 45, 10, 0xFF, 0xFF, 46, 10};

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

TEST(Win32Network, EachFormDeliversEveryByteAndSaysWhoIsThere) {
    // WeListen means that the receiver listens and the test sends; otherwise the test is the
    // server and the receiver connects to it. Telnet makes the test escape its data.
    const struct {
        const char* Scheme;
        bool WeListen, Datagram, Telnet;
    } forms[] = {
        {"tcp-listen", true, false, false},
        {"udp", true, true, false},
        {"tcp", false, false, false},
        {"rfc2217", false, false, true},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.Scheme);
        const std::uint16_t port = FreePort(form.Datagram);
        const std::string where = "127.0.0.1:" + std::to_string(port);
        const std::string name = std::string(form.Scheme) + "://" + where;
        std::string why;
        if (form.WeListen) {
            TReceiver receiver(name);
            // Checked without serving anything first: the port must be listening as soon as it is
            // opened.
            EXPECT_EQ(receiver.State(), name + " \u00b7 listening on " + where);
            // The second sender shows that the port takes another one after the first has gone;
            // `before` keeps their bytes apart.
            for (int sender = 0; sender < 2; ++sender) {
                const std::size_t before = receiver.Bytes.size();
                TSocket socket = kInvalidSocket;
                if (form.Datagram) {
                    socket = SocketDatagramFor(Loopback(port), why);
                    ASSERT_TRUE(SocketSendTo(socket, kData.data(), kData.size(), Loopback(port)));
                } else {
                    socket = SocketConnectNow(Loopback(port), why);
                    ASSERT_NE(socket, kInvalidSocket) << why;
                    ASSERT_TRUE(SocketSendAll(socket, kData.data(), kData.size()));
                }
                ASSERT_TRUE(
                    receiver.Until([&] { return receiver.Bytes.size() >= before + kData.size(); }));
                EXPECT_EQ(TBytes(receiver.Bytes.begin() + static_cast<std::ptrdiff_t>(before),
                                 receiver.Bytes.end()),
                          kData);
                // The sender's own port is chosen by the system, so just the address is compared.
                EXPECT_NE(receiver.State().find("from 127.0.0.1:"), std::string::npos)
                    << receiver.State();
                SocketClose(socket);
                // A datagram sender has no connection whose end could be noticed, so a return to
                // listening is expected of TCP alone.
                if (!form.Datagram) {
                    EXPECT_TRUE(receiver.Until([&] {
                        return receiver.State().find("listening on") != std::string::npos;
                    }));
                }
            }
            EXPECT_TRUE(receiver.Messages.empty());
            continue;
        }
        // Listens before the receiver exists, so that its first attempt to connect finds a server.
        TSocket listener = SocketListen(Loopback(port), why);
        ASSERT_NE(listener, kInvalidSocket) << why;
        TReceiver receiver(name);
        // The second round accepts the connection the receiver makes by itself after losing the
        // first.
        for (int round = 0; round < 2; ++round) {
            TSocketAddress peer;
            const TSocket client = SocketAcceptNow(listener, 10000, peer);
            ASSERT_NE(client, kInvalidSocket);
            EXPECT_TRUE(receiver.Until([&] {
                return receiver.State() == name + " \u00b7 connected to " + where;
            })) << receiver.State();
            const std::size_t before = receiver.Bytes.size();
            const TBytes wire = form.Telnet ? Escaped(kData) : kData;
            ASSERT_TRUE(SocketSendAll(client, wire.data(), wire.size()));
            ASSERT_TRUE(
                receiver.Until([&] { return receiver.Bytes.size() >= before + kData.size(); }));
            EXPECT_EQ(TBytes(receiver.Bytes.begin() + static_cast<std::ptrdiff_t>(before),
                             receiver.Bytes.end()),
                      kData);
            // The server goes away and comes back.
            SocketClose(client);
            // The listener must go as well: left open, it could take the next attempt into its
            // queue and the port would not stay in the waiting state.
            SocketClose(listener);
            EXPECT_TRUE(receiver.Until([&] {
                return receiver.State() == name + " \u00b7 waiting for " + where;
            })) << receiver.State();
            listener = SocketListen(Loopback(port), why);
            ASSERT_NE(listener, kInvalidSocket) << why;
        }
        SocketClose(listener);
    }
}

TEST(Win32Network, ABadValueSaysWhy) {
    const std::uint16_t busy = FreePort(false);
    std::string why;
    // Keeps the port occupied for the last case, which must fail to listen on it.
    const TSocket holder = SocketListen(Loopback(busy), why);
    ASSERT_NE(holder, kInvalidSocket) << why;
    const struct {
        std::string Name, Reason;
    } cases[] = {
        {"tcp-listen://127.0.0.1:notaport", "\"notaport\" is not a port number"},
        {"udp://localhost:9100", "not a numeric address"},
        {"tcp-listen://127.0.0.1:" + std::to_string(busy), "Cannot listen on 127.0.0.1:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TReceiver receiver(c.Name);
        // Nothing is served before this, so the one message must come from opening the port
        // itself.
        ASSERT_EQ(receiver.Messages.size(), 1u);
        // rfind with position 0 tests whether the text starts with this prefix.
        EXPECT_EQ(receiver.Messages[0].rfind("Cannot open port " + c.Name + ".\n", 0), 0u);
        EXPECT_NE(receiver.Messages[0].find(c.Reason), std::string::npos) << receiver.Messages[0];
        EXPECT_EQ(receiver.Port.Status().State, TPortState::Failed);
    }
    SocketClose(holder);
}

// Senders that each send a job and close at once, one right after the other, all
// arrive in order; one that waits too long for its turn reads why, then the close.
TEST(Win32Network, SendersInARowAllArriveAndOneThatWaitsTooLongIsToldWhy) {
    std::uint16_t port = FreePort(false);
    // Optional, so that the first receiver can be destroyed and one with other limits built in the
    // same test.
    std::optional<TReceiver> receiver;
    receiver.emplace("tcp-listen://127.0.0.1:" + std::to_string(port));
    TBytes expected;
    // Each sender has its own byte, 33 to 52, followed by a line feed: 40 bytes in which a lost or
    // swapped sender shows.
    for (std::uint8_t i = 0; i < 20; ++i)
        expected.insert(expected.end(), {static_cast<std::uint8_t>(33 + i), 10});
    std::atomic<bool> sent{false};
    // Sends from a second thread because this one has to serve the hand-overs in Until.
    std::thread senders([&] {
        for (std::size_t at = 0; at < expected.size(); at += 2) {
            std::string why;
            const TSocket socket = SocketConnectNow(Loopback(port), why);
            EXPECT_NE(socket, kInvalidSocket) << why;
            EXPECT_TRUE(SocketSendAll(socket, expected.data() + at, 2));
            SocketClose(socket);
        }
        sent = true;
    });
    // The result is kept and asserted after the join: a failed ASSERT returns from the test, and
    // destroying a thread not yet joined would end the whole program.
    const bool arrived =
        receiver->Until([&] { return sent && receiver->Bytes.size() >= expected.size(); });
    senders.join();
    ASSERT_TRUE(arrived) << receiver->Bytes.size() << " of " << expected.size();
    EXPECT_EQ(receiver->Bytes, expected);

    // A port whose senders wait a tenth of a second at most.
    receiver.reset();
    port = FreePort(false);
    TSenderLimits limits;
    limits.WaitMs = 100;
    receiver.emplace("tcp-listen://127.0.0.1:" + std::to_string(port), limits);
    std::string why;
    // This sender stays connected until the end. Its bytes are awaited before the next one
    // connects, so it surely has the turn and the late one has to wait.
    const TSocket holder = SocketConnectNow(Loopback(port), why);
    ASSERT_NE(holder, kInvalidSocket) << why;
    ASSERT_TRUE(SocketSendAll(holder, kData.data(), kData.size()));
    ASSERT_TRUE(receiver->Until([&] { return receiver->Bytes.size() == kData.size(); }));
    const TSocket late = SocketConnectNow(Loopback(port), why);
    ASSERT_NE(late, kInvalidSocket) << why;
    ASSERT_TRUE(SocketSendAll(late, kData.data(), kData.size()));
    std::string told;
    bool closed = false;
    // The condition itself reads the late socket, adding each piece to `told`, while Until goes on
    // serving the receiver between calls. A failed read ends the wait as a close does, since a
    // reset also ends the connection.
    ASSERT_TRUE(receiver->Until([&] {
        std::uint8_t chunk[256];
        std::size_t got = 0;
        const TSocketRead read = SocketReadNow(late, chunk, sizeof chunk, got, 1);
        if (read == TSocketRead::Data)
            told.append(reinterpret_cast<const char*>(chunk), got);
        closed = read == TSocketRead::Closed || read == TSocketRead::Failed;
        return closed;
    }));
    EXPECT_EQ(told, "lumetra-printer: busy with another sender; closing.\r\n");
    SocketClose(late);
    SocketClose(holder);
    // Still the holder's nine bytes: nothing the late sender sent was handed over.
    EXPECT_EQ(receiver->Bytes, kData);
}
