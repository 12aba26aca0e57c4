// Socket layer: the few socket calls the network inputs and lumetra-feed need, one
// backend per platform (SocketPosix.cpp over BSD sockets, SocketWin32.cpp over
// Winsock). Nothing above this header knows which one is built.
//
// Who calls what:
//   - TNetworkPort (serial/NetworkPort.h) opens listeners and datagram sockets on
//     the UI thread, and on the reader thread accepts, connects, reads and closes,
//     always with the serial port's handle lock held.
//   - Name resolution (SocketResolve) may block for as long as the system's
//     resolver takes: it runs on a thread of its own, never on the UI thread.
//   - lumetra-feed connects, listens and sends on its only thread.
// Every socket is non-blocking once made (except SocketConnectNow's, for the tool),
// so no call here waits except SocketWait, SocketResolve, SocketConnectNow and
// SocketReadNow. A socket belongs to whoever made it until SocketClose.
//
// Every TCP connection, accepted or connected, has keepalive on: a peer that
// vanished without a word (pulled cable, a machine that lost power) is found
// after kKeepAliveIdleSeconds of silence plus kKeepAliveProbes unanswered probes
// kKeepAliveIntervalSeconds apart, a minute in all, and its connection then
// reads as broken.
#pragma once

#include "wakeup/WakeupPipe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumetra {

using TSocket = std::intptr_t;
constexpr TSocket kInvalidSocket = -1;

// Keepalive on every TCP connection. Ten probes is what Windows sends (it cannot
// be set there on every version); the other two are set alike on every platform.
constexpr int kKeepAliveIdleSeconds = 30;
constexpr int kKeepAliveIntervalSeconds = 3;
constexpr int kKeepAliveProbes = 10;
static_assert(kKeepAliveIdleSeconds + kKeepAliveIntervalSeconds * kKeepAliveProbes <= 60);

// An address the system can connect or bind to (IPv4 or IPv6), with its port.
struct TSocketAddress {
    std::array<unsigned char, 128> Bytes{};
    std::uint32_t Size = 0;
};

// "127.0.0.1:9100", "[::1]:9100".
std::string SocketAddressText(const TSocketAddress& address);

// Turns a numeric address ("127.0.0.1", "::1") and a port into an address; false
// for anything that is not a numeric address. Never asks a resolver.
bool SocketNumericAddress(const std::string& host, std::uint16_t port, TSocketAddress& address);

// Asks the system's resolver for `host`; blocks. False, with the reason, when the
// name is unknown or the resolver fails.
bool SocketResolve(const std::string& host, std::uint16_t port,
                   std::vector<TSocketAddress>& addresses, std::string& reason);

// A non-blocking TCP listener on `address`, whose backlog holds kListenBacklog
// connections not yet accepted (a burst of senders that come at once: with less
// room the system drops or even resets some of them); kInvalidSocket with the
// system's reason (an address in use, one this machine does not have) on failure.
constexpr int kListenBacklog = 64;
TSocket SocketListen(const TSocketAddress& address, std::string& reason);
// A connection waiting on `listener`, made non-blocking, with keepalive, and who
// made it; kInvalidSocket when none waits.
TSocket SocketAccept(TSocket listener, TSocketAddress& peer);

// A non-blocking UDP socket bound to `address`, or kInvalidSocket with the reason.
TSocket SocketBindDatagram(const TSocketAddress& address, std::string& reason);

// Starts a non-blocking TCP connect, with keepalive; the socket becomes writable (SocketWait) when
// it is done, and SocketConnected then tells how it went. kInvalidSocket when even
// the start failed.
TSocket SocketConnectStart(const TSocketAddress& address, std::string& reason);
// After the socket of a connect in progress became writable: true when it is
// connected; false with the reason when it was refused or failed.
bool SocketConnected(TSocket socket, std::string& reason);
// A blocking TCP connect for lumetra-feed, with keepalive; kInvalidSocket with
// the reason.
TSocket SocketConnectNow(const TSocketAddress& address, std::string& reason);
// lumetra-feed's side of "tcp-listen": waits up to `timeoutMs` (-1: for ever) for
// one connection on `listener` and gives it back blocking.
TSocket SocketAcceptNow(TSocket listener, int timeoutMs, TSocketAddress& peer);

enum class TSocketRead {
    Data,   // `got` bytes (at least one)
    Empty,  // nothing waits now
    Closed, // the other side closed the connection
    Failed, // the connection broke
};
// Reads what waits, at most `size` bytes, in one call. On a datagram socket that is
// one datagram, with its sender in `from`; a datagram larger than `size` is cut.
TSocketRead SocketRead(TSocket socket, std::uint8_t* buffer, std::size_t size, std::size_t& got,
                       TSocketAddress* from = nullptr);

// lumetra-feed's read of what the other side says: waits up to `timeoutMs` (-1:
// for ever) for bytes or the end of the connection, then reads as SocketRead
// does; Empty when the time passed first.
TSocketRead SocketReadNow(TSocket socket, std::uint8_t* buffer, std::size_t size, std::size_t& got,
                          int timeoutMs);

// Ends what this side sends on a connection (the other side reads its end), while
// what the other side sends can still be read.
void SocketShutdownSend(TSocket socket);

// Sends all of `data` on a connected socket, waiting while it is full. False
// when the connection broke. Never raises a signal.
bool SocketSendAll(TSocket socket, const std::uint8_t* data, std::size_t size);
// One datagram to `to`; false when it could not be sent.
bool SocketSendTo(TSocket socket, const std::uint8_t* data, std::size_t size,
                  const TSocketAddress& to);
// A UDP socket for sending (lumetra-feed), of the family of `to`.
TSocket SocketDatagramFor(const TSocketAddress& to, std::string& reason);

// The port a bound socket got (when it asked for port 0, any free one); 0 on failure.
std::uint16_t SocketLocalPort(TSocket socket);

void SocketClose(TSocket socket);

// What SocketWait watches on one socket, and what it found.
struct TSocketWatch {
    TSocket Socket = kInvalidSocket; // kInvalidSocket: left out
    bool Write = false;              // wait for writable (a connect in progress) too
    bool Readable = false;           // out: data, a connection or a close waits
    bool Writable = false;           // out
    bool Broken = false;             // out: hang-up or an error
};
// Waits until one of `watches` (at most four) is ready, `waker` (may be null) is
// kicked, or `limitMs` has passed. True when kicked (the pipe is drained). Where a
// waker has no pipe (Win32) the wait is at most one millisecond.
bool SocketWait(TSocketWatch* watches, std::size_t count, TWakeupPipe* waker, int limitMs);

} // namespace lumetra
