// Win32 backend of the socket layer, over Winsock 2.
#include "SocketShared.h"
#include "SocketSystemWin32.h"

#include <mstcpip.h>

#include <algorithm>
#include <cstring>

namespace lumetra {

namespace {

using sockets::Family;
using sockets::FromRaw;
using sockets::Raw;

// Winsock is started once, on first use, and left running until the process ends.
bool Started() {
    // A function-local static is set up once even when several threads arrive together. A failed
    // start is remembered as well and not tried again.
    static const bool started = [] {
        WSADATA data;
        // WSAStartup returns 0 on success and needs to have run before any other Winsock call.
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET Sock(TSocket socket) {
    return static_cast<SOCKET>(socket);
}

// The counterpart of Sock. INVALID_SOCKET is an unsigned value, so it is mapped by name to
// kInvalidSocket, the one failure value that callers above this layer test for.
TSocket Ours(SOCKET socket) {
    return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<TSocket>(socket);
}

std::string Reason(int error) {
    char text[256] = {};
    // The message is asked for without arguments, so placeholders in it must be ignored. `size` is
    // 0 when the system has no text for the code or it does not fit.
    const DWORD size =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    std::string reason(text, size);
    // System messages end in a full stop and a line break, which would look wrong inside the
    // caller's own message: "Refused.\r\n" becomes "Refused".
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    // With no text the number is still shown, so error 10061 would read "error 10061" and the
    // reason is not empty.
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

// Has to be called before any further Winsock call, closesocket included, as that may replace the
// stored error.
std::string LastReason() {
    return Reason(::WSAGetLastError());
}

bool NonBlocking(SOCKET socket, bool on) {
    // FIONBIO takes 1 for non-blocking and 0 for blocking. Both are needed, since SocketAcceptNow
    // turns an accepted connection back.
    u_long mode = on ? 1 : 0;
    return ::ioctlsocket(socket, FIONBIO, &mode) == 0;
}

SOCKET NewSocket(int family, int type, int protocol) {
    // Every socket that is not accepted is made here, so this check is what starts Winsock in time
    // for the listeners, connects and datagram sockets.
    if (!Started())
        return INVALID_SOCKET;
    // The flag keeps child processes from inheriting the handle, which could hold the connection
    // or port open after it is closed here.
    const SOCKET socket =
        ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return socket;
}

// Keepalive as SocketLayer.h gives it: on, and the idle time and the probes'
// interval in one call that every version of Windows takes (it sends ten probes).
void KeepAlive(SOCKET socket) {
    const BOOL one = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&one), sizeof one);
    tcp_keepalive values{};
    values.onoff = 1;
    // Windows takes both times in milliseconds: 30 seconds become 30000 and 3 seconds become 3000.
    values.keepalivetime = static_cast<u_long>(kKeepAliveIdleSeconds) * 1000;
    values.keepaliveinterval = static_cast<u_long>(kKeepAliveIntervalSeconds) * 1000;
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
               nullptr);
}

// A non-blocking socket of `type` bound to `address`, which nobody else may bind
// while it is ours; a stream socket listens. INVALID_SOCKET, with the reason,
// when the system refuses.
SOCKET BoundSocket(const TSocketAddress& address, int type, std::string& reason) {
    // The type decides three things below: the protocol, the larger receive buffer (datagrams
    // only) and whether to listen (streams only).
    const bool stream = type == SOCK_STREAM;
    const SOCKET socket = NewSocket(Family(address), type, stream ? IPPROTO_TCP : IPPROTO_UDP);
    if (socket == INVALID_SOCKET) {
        reason = LastReason();
        return INVALID_SOCKET;
    }
    // Has to be set before bind to take effect. Windows would otherwise let another program bind
    // the same port by asking for address reuse.
    const BOOL one = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                 sizeof one);
    if (!stream) {
        // 1 << 20 is 1048576 bytes, room for a burst of datagrams that arrives between two reads.
        const int room = 1 << 20;
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&room),
                     sizeof room);
    }
    // The chain stops at the first failure, so LastReason reports that step. A datagram socket
    // skips listen, which works only on connection-oriented sockets.
    if (::bind(socket, Raw(address), static_cast<int>(address.Size)) != 0 ||
        (stream && ::listen(socket, kListenBacklog) != 0) || !NonBlocking(socket, true)) {
        reason = LastReason();
        ::closesocket(socket);
        return INVALID_SOCKET;
    }
    return socket;
}

} // namespace

bool sockets::SocketsReady() {
    return Started();
}

std::string sockets::ResolveFailure(int error) {
    return Reason(error);
}

TSocket SocketListen(const TSocketAddress& address, std::string& reason) {
    return Ours(BoundSocket(address, SOCK_STREAM, reason));
}

TSocket SocketAccept(TSocket listener, TSocketAddress& peer) {
    sockaddr_storage raw{};
    int size = sizeof raw;
    // `size` goes in as the room in `raw` and comes back as the length of the peer's address,
    // which FromRaw needs.
    const SOCKET socket = ::accept(Sock(listener), reinterpret_cast<sockaddr*>(&raw), &size);
    if (socket == INVALID_SOCKET)
        return kInvalidSocket;
    // Set explicitly, so the result does not depend on what the new socket takes over from the
    // listener. A connection that cannot be switched is dropped, as a later read on it could block
    // the caller.
    if (!NonBlocking(socket, true)) {
        ::closesocket(socket);
        return kInvalidSocket;
    }
    KeepAlive(socket);
    peer = FromRaw(reinterpret_cast<sockaddr*>(&raw), size);
    return Ours(socket);
}

TSocket SocketBindDatagram(const TSocketAddress& address, std::string& reason) {
    return Ours(BoundSocket(address, SOCK_DGRAM, reason));
}

TSocket SocketConnectStart(const TSocketAddress& address, std::string& reason) {
    const SOCKET socket = NewSocket(Family(address), SOCK_STREAM, IPPROTO_TCP);
    // The mode is switched before connect, so that connect only starts the attempt and returns.
    if (socket == INVALID_SOCKET || !NonBlocking(socket, true)) {
        reason = LastReason();
        if (socket != INVALID_SOCKET)
            ::closesocket(socket);
        return kInvalidSocket;
    }
    KeepAlive(socket);
    // Winsock reports a connect in progress as WSAEWOULDBLOCK, where BSD sockets say EINPROGRESS.
    // Any other error means the start itself failed.
    if (::connect(socket, Raw(address), static_cast<int>(address.Size)) != 0 &&
        ::WSAGetLastError() != WSAEWOULDBLOCK) {
        reason = LastReason();
        ::closesocket(socket);
        return kInvalidSocket;
    }
    return Ours(socket);
}

bool SocketConnected(TSocket socket, std::string& reason) {
    int error = 0;
    int size = sizeof error;
    // SO_ERROR holds the outcome of the finished attempt, 0 when connected. If the query itself
    // fails, its own error takes that place, so the result is false with a reason.
    if (::getsockopt(Sock(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) !=
        0)
        error = ::WSAGetLastError();
    if (error != 0)
        reason = Reason(error);
    return error == 0;
}

TSocket SocketConnectNow(const TSocketAddress& address, std::string& reason) {
    const SOCKET socket = NewSocket(Family(address), SOCK_STREAM, IPPROTO_TCP);
    if (socket != INVALID_SOCKET)
        KeepAlive(socket);
    // The socket was never switched to non-blocking, so this connect waits until the attempt has
    // succeeded or failed.
    if (socket == INVALID_SOCKET ||
        ::connect(socket, Raw(address), static_cast<int>(address.Size)) != 0) {
        reason = LastReason();
        if (socket != INVALID_SOCKET)
            ::closesocket(socket);
        return kInvalidSocket;
    }
    // Small writes go out at once instead of being held back to fill a packet.
    const BOOL one = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return Ours(socket);
}

TSocket SocketAcceptNow(TSocket listener, int timeoutMs, TSocketAddress& peer) {
    WSAPOLLFD p{Sock(listener), POLLRDNORM, 0};
    // A timeout (0) and a failed poll (SOCKET_ERROR) both end as no connection.
    if (::WSAPoll(&p, 1, timeoutMs) <= 0)
        return kInvalidSocket;
    const TSocket socket = SocketAccept(listener, peer);
    if (socket != kInvalidSocket) {
        // SocketAccept hands over a non-blocking socket, while the tool's reads and writes expect
        // a blocking one.
        NonBlocking(Sock(socket), false);
        const BOOL one = TRUE;
        ::setsockopt(Sock(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                     sizeof one);
    }
    return socket;
}

TSocketRead SocketRead(TSocket socket, std::uint8_t* buffer, std::size_t size, std::size_t& got,
                       TSocketAddress* from) {
    got = 0;
    // Winsock takes the length as an int. The cap of 1 << 30 keeps a very large `size` from
    // turning negative in the cast.
    const int ask = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    sockaddr_storage raw{};
    int rawSize = sizeof raw;
    // No flag here prevents waiting, so the call returns at once only on a non-blocking socket.
    // For a blocking one, SocketReadNow polls first.
    const int n = from ? ::recvfrom(Sock(socket), reinterpret_cast<char*>(buffer), ask, 0,
                                    reinterpret_cast<sockaddr*>(&raw), &rawSize)
                       : ::recv(Sock(socket), reinterpret_cast<char*>(buffer), ask, 0);
    if (n > 0) {
        got = static_cast<std::size_t>(n);
        if (from)
            *from = FromRaw(reinterpret_cast<sockaddr*>(&raw), rawSize);
        return TSocketRead::Data;
    }
    // Zero bytes on a stream is the peer's orderly end; on a datagram socket it is an empty
    // datagram and is passed over. As a `size` of 0 gives the same result, ask for at least one
    // byte.
    if (n == 0)
        return from ? TSocketRead::Empty : TSocketRead::Closed;
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINTR)
        return TSocketRead::Empty;
    if (from && (error == WSAECONNRESET || error == WSAEMSGSIZE)) {
        // A refused earlier datagram, or one larger than asked for (cut): nothing broke.
        if (error == WSAEMSGSIZE) {
            // Winsock reports a cut datagram as an error although it has filled the buffer. With
            // room for 1500 bytes, a datagram of 2000 gives Data with `got` 1500, and the other
            // 500 are lost.
            got = size;
            if (from)
                *from = FromRaw(reinterpret_cast<sockaddr*>(&raw), rawSize);
            return TSocketRead::Data;
        }
        // WSAECONNRESET on a datagram socket tells of an earlier datagram that was refused. The
        // socket itself still works, so the caller just polls on.
        return TSocketRead::Empty;
    }
    // Without `from`, WSAECONNRESET ends up here: on a stream it means that the peer reset the
    // connection.
    return TSocketRead::Failed;
}

TSocketRead SocketReadNow(TSocket socket, std::uint8_t* buffer, std::size_t size, std::size_t& got,
                          int timeoutMs) {
    got = 0;
    WSAPOLLFD p{Sock(socket), POLLRDNORM, 0};
    const int ready = ::WSAPoll(&p, 1, timeoutMs);
    if (ready < 0)
        return TSocketRead::Failed;
    if (ready == 0)
        return TSocketRead::Empty;
    // The poll also ends on a hang-up or an error, and SocketRead then sorts it into Closed or
    // Failed.
    return SocketRead(socket, buffer, size, got);
}

void SocketShutdownSend(TSocket socket) {
    if (socket != kInvalidSocket)
        ::shutdown(Sock(socket), SD_SEND);
}

sockets::TSend sockets::SendSome(TSocket socket, const std::uint8_t* data, std::size_t size,
                                 std::size_t& sent) {
    sent = 0;
    // At most 1 MiB goes into one call, so a larger block is only partly sent and the caller goes
    // on from `sent`.
    const int ask = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    const int n = ::send(Sock(socket), reinterpret_cast<const char*>(data), ask, 0);
    if (n > 0) {
        sent = static_cast<std::size_t>(n);
        return TSend::Sent;
    }
    // The error is read only when send failed. A return of 0 counts as Broken, so callers should
    // not pass an empty block.
    return n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK ? TSend::Full : TSend::Broken;
}

bool sockets::WaitForRoom(TSocket socket, int limitMs) {
    WSAPOLLFD p{Sock(socket), POLLWRNORM, 0};
    // True after a timeout as well, since `revents` is then 0: it means not broken, and the next
    // SendSome shows whether there is room.
    return ::WSAPoll(&p, 1, limitMs) >= 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

bool SocketSendTo(TSocket socket, const std::uint8_t* data, std::size_t size,
                  const TSocketAddress& to) {
    // The length is capped at 65535, more than a UDP datagram can carry. A larger `size` therefore
    // never matches the count sent and comes back as false.
    const int n = ::sendto(Sock(socket), reinterpret_cast<const char*>(data),
                           static_cast<int>(std::min<std::size_t>(size, 65535)), 0, Raw(to),
                           static_cast<int>(to.Size));
    return n >= 0 && static_cast<std::size_t>(n) == size;
}

TSocket SocketDatagramFor(const TSocketAddress& to, std::string& reason) {
    const SOCKET socket = NewSocket(Family(to), SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET)
        reason = LastReason();
    return Ours(socket);
}

// The handle is passed by value, so the caller's copy keeps its old number and must be reset
// there. Closing it twice could hit a newer socket that was given the same number.
void SocketClose(TSocket socket) {
    if (socket != kInvalidSocket)
        ::closesocket(Sock(socket));
}

bool SocketWait(TSocketWatch* watches, std::size_t count, TWakeupPipe* waker, int limitMs) {
    constexpr std::size_t kMost = 4;
    WSAPOLLFD fds[kMost] = {};
    std::size_t index[kMost] = {};
    ULONG used = 0;
    count = std::min(count, kMost);
    for (std::size_t i = 0; i < count; ++i) {
        watches[i].Readable = watches[i].Writable = watches[i].Broken = false;
        if (watches[i].Socket == kInvalidSocket)
            continue;
        // Left-out sockets take no slot in `fds`, so `index` leads back to the watch: with only
        // watches 0 and 2 in use, slot 1 belongs to watch 2.
        index[used] = i;
        fds[used++] = {Sock(watches[i].Socket),
                       static_cast<SHORT>(POLLRDNORM | (watches[i].Write ? POLLWRNORM : 0)), 0};
    }
    // No pipe to be woken through: the wait stays short, as the port's does.
    const bool kickable = waker && waker->Fd() >= 0;
    // Without a pipe a limit of 500 becomes 1, so the caller gets back quickly to look for a kick
    // itself. A null waker counts as having no pipe.
    const int limit = kickable ? limitMs : std::min(limitMs, 1);
    // WSAPoll refuses an empty list and would return at once, so a caller that loops would spin.
    // Sleeping keeps the pace.
    if (used == 0) {
        ::Sleep(static_cast<DWORD>(std::max(limit, 0)));
        return false;
    }
    // On a timeout or a failure the flags stay false, as they were cleared above.
    if (::WSAPoll(fds, used, std::max(limit, 0)) <= 0)
        return false;
    for (ULONG k = 0; k < used; ++k) {
        TSocketWatch& watch = watches[index[k]];
        watch.Readable = (fds[k].revents & POLLRDNORM) != 0;
        watch.Writable = (fds[k].revents & POLLWRNORM) != 0;
        // May be set along with Readable, when the peer's last bytes still wait to be read.
        watch.Broken = (fds[k].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    // The result tells only of kicks, and this backend polls no pipe, so it is false even when
    // sockets are ready. Callers learn about those from the flags.
    return false;
}

} // namespace lumetra
