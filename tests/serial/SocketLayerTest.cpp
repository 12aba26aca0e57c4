// The socket layer's calls that are one piece of code on every platform, over
// each platform's own system calls: numeric addresses and their text, the
// resolver, the local port of a bound socket, and sending all of a buffer on a
// connection whose queue fills up or breaks. On loopback; built for Linux and,
// with the Winsock tests, for Windows (under Wine).
#include "serial/SocketLayer.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace lumetra;

namespace {

TSocketAddress Loopback(std::uint16_t port) {
    TSocketAddress address;
    EXPECT_TRUE(SocketNumericAddress("127.0.0.1", port, address));
    return address;
}

// A connected pair of non-blocking sockets on loopback: what is sent on `Sender`
// arrives on `Receiver`.
struct TConnection {
    TConnection() {
        std::string why;
        Listener = SocketListen(Loopback(0), why);
        EXPECT_NE(Listener, kInvalidSocket) << why;
        // Non-blocking, as the Telnet client's is: a full queue is waited out
        // by the sender itself.
        Sender = SocketConnectStart(Loopback(SocketLocalPort(Listener)), why);
        EXPECT_NE(Sender, kInvalidSocket) << why;
        TSocketWatch connecting{Sender, true};
        for (int tries = 0; tries < 10000 && !connecting.Writable; ++tries)
            SocketWait(&connecting, 1, nullptr, 1);
        EXPECT_TRUE(SocketConnected(Sender, why)) << why;
        TSocketAddress peer;
        for (int tries = 0; tries < 10000 && Receiver == kInvalidSocket; ++tries) {
            TSocketWatch watch{Listener};
            SocketWait(&watch, 1, nullptr, 1);
            Receiver = SocketAccept(Listener, peer);
        }
        EXPECT_NE(Receiver, kInvalidSocket);
    }
    ~TConnection() {
        SocketClose(Sender);
        SocketClose(Receiver);
        SocketClose(Listener);
    }
    TSocket Listener = kInvalidSocket, Sender = kInvalidSocket, Receiver = kInvalidSocket;
};

} // namespace

TEST(SocketAddressTest, NumericAddressesAndTheirTextAndNothingElse) {
    const struct {
        std::string Host;
        std::uint16_t Port;
        std::string Text; // empty: not a numeric address
    } cases[] = {
        {"127.0.0.1", 9100, "127.0.0.1:9100"},
        {"0.0.0.0", 0, "0.0.0.0:0"},
        {"192.0.2.255", 65535, "192.0.2.255:65535"},
        {"::1", 9100, "[::1]:9100"},
        {"2001:db8::7", 1, "[2001:db8::7]:1"},
        {"::", 4001, "[::]:4001"},
        // Never asked of a resolver, and no looser forms of an address.
        {"localhost", 9100, ""},
        {"", 9100, ""},
        {"127.0.0.1 ", 9100, ""},
        {" 127.0.0.1", 9100, ""},
        {"127.1", 9100, ""},
        {"256.0.0.1", 9100, ""},
        {"1.2.3.4.5", 9100, ""},
        {"127.0.0.1:80", 9100, ""},
        {"[::1]", 9100, ""},
        {"::g", 9100, ""},
        {"1::2::3", 9100, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Host);
        TSocketAddress address;
        const bool numeric = SocketNumericAddress(c.Host, c.Port, address);
        EXPECT_EQ(numeric, !c.Text.empty());
        if (numeric)
            EXPECT_EQ(SocketAddressText(address), c.Text);
        else
            EXPECT_EQ(address.Size, 0u) << "a failed parse leaves the address as it was";
    }
}

TEST(SocketAddressTest, AnAddressThatHoldsTooLittleHasNoText) {
    EXPECT_EQ(SocketAddressText(TSocketAddress{}), "?");
    for (const std::string host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        TSocketAddress address;
        ASSERT_TRUE(SocketNumericAddress(host, 9100, address));
        for (const std::uint32_t size : {0u, 1u, address.Size - 1}) {
            TSocketAddress cut = address;
            cut.Size = size;
            EXPECT_EQ(SocketAddressText(cut), "?") << size;
        }
    }
}

TEST(SocketAddressTest, TheResolverAnswersNumericAndLocalNamesAndSaysWhyForUnknownOnes) {
    std::vector<TSocketAddress> found;
    std::string why;
    ASSERT_TRUE(SocketResolve("127.0.0.1", 2000, found, why)) << why;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(SocketAddressText(found[0]), "127.0.0.1:2000");

    ASSERT_TRUE(SocketResolve("localhost", 2001, found, why)) << why;
    ASSERT_FALSE(found.empty());
    EXPECT_LE(found.size(), 16u);
    for (const TSocketAddress& address : found) {
        const std::string text = SocketAddressText(address);
        EXPECT_TRUE(text == "127.0.0.1:2001" || text == "[::1]:2001") << text;
    }

    found.assign(3, TSocketAddress{});
    why.clear();
    EXPECT_FALSE(SocketResolve("no-such-host.invalid", 2000, found, why));
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(why.empty());
}

TEST(SocketAddressTest, ABoundSocketTellsTheFreePortItGot) {
    EXPECT_EQ(SocketLocalPort(kInvalidSocket), 0);
    std::string why;
    const TSocket listener = SocketListen(Loopback(0), why);
    ASSERT_NE(listener, kInvalidSocket) << why;
    const TSocket datagram = SocketBindDatagram(Loopback(0), why);
    ASSERT_NE(datagram, kInvalidSocket) << why;
    const std::uint16_t listening = SocketLocalPort(listener);
    EXPECT_NE(listening, 0);
    EXPECT_NE(SocketLocalPort(datagram), 0);
    // The port is the listener's: a connection to it is taken.
    const TSocket client = SocketConnectNow(Loopback(listening), why);
    EXPECT_NE(client, kInvalidSocket) << why;
    SocketClose(client);
    SocketClose(datagram);
    SocketClose(listener);
}

namespace {

// An option of `socket` as the system gives it; -1 when it will not say.
int Option(TSocket socket, int level, int name) {
    int value = 0;
#ifdef _WIN32
    int size = sizeof value;
    if (::getsockopt(static_cast<SOCKET>(socket), level, name, reinterpret_cast<char*>(&value),
                     &size) != 0)
        return -1;
#else
    socklen_t size = sizeof value;
    if (::getsockopt(static_cast<int>(socket), level, name, &value, &size) != 0)
        return -1;
#endif
    return value;
}

} // namespace

// Keepalive is on for every connection, whichever side made it, so that a peer
// that vanished without a word is found in about a minute: the accepted and the
// connecting socket of the port, and the tool's connected and accepted ones.
TEST(SocketKeepAliveTest, EveryConnectionHasKeepAliveThatFindsADeadPeerInAMinute) {
    TConnection connection; // SocketConnectStart and SocketAccept
    std::string why;
    const TSocket now = SocketConnectNow(Loopback(SocketLocalPort(connection.Listener)), why);
    ASSERT_NE(now, kInvalidSocket) << why;
    TSocketAddress peer;
    const TSocket acceptedNow = SocketAcceptNow(connection.Listener, 10000, peer);
    ASSERT_NE(acceptedNow, kInvalidSocket);
    const struct {
        const char* What;
        TSocket Socket;
    } sockets[] = {
        {"connecting (SocketConnectStart)", connection.Sender},
        {"accepted (SocketAccept)", connection.Receiver},
        {"connected (SocketConnectNow)", now},
        {"accepted (SocketAcceptNow)", acceptedNow},
    };
    for (const auto& socket : sockets) {
        SCOPED_TRACE(socket.What);
        EXPECT_NE(Option(socket.Socket, SOL_SOCKET, SO_KEEPALIVE), 0);
        EXPECT_NE(Option(socket.Socket, SOL_SOCKET, SO_KEEPALIVE), -1);
#ifndef _WIN32
        // Windows takes the times but does not give them back on every version.
        EXPECT_EQ(Option(socket.Socket, IPPROTO_TCP, TCP_KEEPIDLE), kKeepAliveIdleSeconds);
        EXPECT_EQ(Option(socket.Socket, IPPROTO_TCP, TCP_KEEPINTVL), kKeepAliveIntervalSeconds);
        EXPECT_EQ(Option(socket.Socket, IPPROTO_TCP, TCP_KEEPCNT), kKeepAliveProbes);
#endif
    }
    SocketClose(acceptedNow);
    SocketClose(now);
}

TEST(SocketSendTest, AllOfALargeBufferArrivesInOrderThroughAFullQueue) {
    TConnection connection;
    // Far more than the two sockets' queues hold: the sender waits for room
    // again and again while the receiver reads.
    std::vector<std::uint8_t> data(16 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    bool sent = false;
    std::atomic<bool> finished{false};
    std::thread sender([&] {
        sent = SocketSendAll(connection.Sender, data.data(), data.size());
        finished = true;
    });
    std::vector<std::uint8_t> got;
    got.reserve(data.size());
    std::vector<std::uint8_t> buffer(65536);
    bool broken = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Until everything is in, or the sender has given up and nothing more comes.
    while (got.size() < data.size() && !broken && std::chrono::steady_clock::now() < deadline) {
        const bool senderDone = finished;
        TSocketWatch watch{connection.Receiver};
        SocketWait(&watch, 1, nullptr, 100);
        std::size_t n = 0;
        const TSocketRead read = SocketRead(connection.Receiver, buffer.data(), buffer.size(), n);
        if (read == TSocketRead::Data)
            got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        else if (read != TSocketRead::Empty)
            broken = true;
        else if (senderDone)
            break;
    }
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_FALSE(broken);
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
}

TEST(SocketSendTest, SendingToAConnectionTheOtherSideClosedFailsAndRaisesNoSignal) {
    TConnection connection;
    SocketClose(connection.Receiver);
    connection.Receiver = kInvalidSocket;
    // The first bytes may still be taken; the broken connection shows before
    // the whole of a buffer this large has gone.
    const std::vector<std::uint8_t> data(16 << 20, 0x55);
    EXPECT_FALSE(SocketSendAll(connection.Sender, data.data(), data.size()));
}
