// POSIX backend of the socket layer, over BSD sockets.
#include "SocketShared.h"
#include "SocketSystemPosix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lumetra {

namespace {

using sockets::Family;
using sockets::FromRaw;
using sockets::Raw;

// The cast loses nothing for sockets made here, as each began as an int descriptor. kInvalidSocket
// becomes -1, which the system calls refuse and poll skips.
int Fd(TSocket socket) {
    return static_cast<int>(socket);
}

std::string Reason(int error) {
    return std::strerror(error);
}

// Adds O_NONBLOCK to the flags already set instead of replacing them. After a false, errno tells
// which of the two fcntl calls failed and why, so callers read it at once.
bool NonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The close-on-exec mark is set as the socket is made, so a program started from this process does
// not inherit it. Protocol 0 leaves the system to pick TCP or UDP by the type.
int NewSocket(int family, int type) {
    return ::socket(family, type | SOCK_CLOEXEC, 0);
}

// Keepalive as SocketLayer.h gives it. Where the system lacks one of the three
// settings, its own default stands.
void KeepAlive(int fd) {
    // The results of these calls are ignored: a connection without keepalive still carries data,
    // it only takes longer to notice a vanished peer.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
#ifdef TCP_KEEPIDLE
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds,
                 sizeof kKeepAliveIdleSeconds);
#endif
#ifdef TCP_KEEPINTVL
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds,
                 sizeof kKeepAliveIntervalSeconds);
#endif
#ifdef TCP_KEEPCNT
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
#endif
}

} // namespace

bool sockets::SocketsReady() {
    return true;
}

std::string sockets::ResolveFailure(int error) {
    // EAI_SYSTEM only says that the real cause is in errno, so nothing that may change errno can
    // run between getaddrinfo and this call.
    return error == EAI_SYSTEM ? Reason(errno) : ::gai_strerror(error);
}

TSocket SocketListen(const TSocketAddress& address, std::string& reason) {
    const int fd = NewSocket(Family(address), SOCK_STREAM);
    if (fd < 0) {
        reason = Reason(errno);
        return kInvalidSocket;
    }
    // A restart may bind again while the last connection lingers; a listener
    // that someone else holds is still refused.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The chain stops at the first step that fails, so errno below belongs to that step.
    if (::bind(fd, Raw(address), address.Size) != 0 || ::listen(fd, kListenBacklog) != 0 ||
        !NonBlocking(fd)) {
        // The text is made before close, which may overwrite errno.
        reason = Reason(errno);
        ::close(fd);
        return kInvalidSocket;
    }
    return fd;
}

TSocket SocketAccept(TSocket listener, TSocketAddress& peer) {
    sockaddr_storage raw{};
    socklen_t size = sizeof raw;
    // The listener is non-blocking, so with nobody waiting this fails at once. The new descriptor
    // does not take over close-on-exec from the listener, which is why it is set separately below.
    const int fd = ::accept(Fd(listener), reinterpret_cast<sockaddr*>(&raw), &size);
    if (fd < 0)
        return kInvalidSocket;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (!NonBlocking(fd)) {
        ::close(fd);
        return kInvalidSocket;
    }
    KeepAlive(fd);
    // The peer is written only on success; after a failure the caller's address is unchanged.
    peer = FromRaw(reinterpret_cast<sockaddr*>(&raw), size);
    return fd;
}

TSocket SocketBindDatagram(const TSocketAddress& address, std::string& reason) {
    const int fd = NewSocket(Family(address), SOCK_DGRAM);
    if (fd < 0) {
        reason = Reason(errno);
        return kInvalidSocket;
    }
    // Room for a burst of datagrams while the reader hands the last ones over.
    const int room = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    // A datagram socket needs no listen: once bound, it receives from any sender.
    if (::bind(fd, Raw(address), address.Size) != 0 || !NonBlocking(fd)) {
        reason = Reason(errno);
        ::close(fd);
        return kInvalidSocket;
    }
    return fd;
}

TSocket SocketConnectStart(const TSocketAddress& address, std::string& reason) {
    const int fd = NewSocket(Family(address), SOCK_STREAM);
    // Non-blocking must be set before connect, or connect would hold up the calling thread until
    // the peer answers or the system gives up.
    if (fd < 0 || !NonBlocking(fd)) {
        reason = Reason(errno);
        if (fd >= 0)
            ::close(fd);
        return kInvalidSocket;
    }
    KeepAlive(fd);
    // EINPROGRESS is the normal answer here and means the attempt goes on in the background. A
    // connect that succeeds at once takes the same path: the socket is writable and
    // SocketConnected finds no error.
    if (::connect(fd, Raw(address), address.Size) != 0 && errno != EINPROGRESS) {
        reason = Reason(errno);
        ::close(fd);
        return kInvalidSocket;
    }
    return fd;
}

bool SocketConnected(TSocket socket, std::string& reason) {
    int error = 0;
    socklen_t size = sizeof error;
    // Writable alone does not mean connected, as a refused connect ends the wait too. SO_ERROR
    // holds the outcome, and reading it clears it, so ask once per attempt.
    if (::getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error != 0)
        reason = Reason(error);
    return error == 0;
}

TSocket SocketConnectNow(const TSocketAddress& address, std::string& reason) {
    const int fd = NewSocket(Family(address), SOCK_STREAM);
    if (fd >= 0)
        KeepAlive(fd);
    // The socket is left blocking, so connect returns only when the attempt is decided.
    if (fd < 0 || ::connect(fd, Raw(address), address.Size) != 0) {
        reason = Reason(errno);
        if (fd >= 0)
            ::close(fd);
        return kInvalidSocket;
    }
    // Without TCP_NODELAY the system may hold small writes back to join them into larger packets.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

TSocket SocketAcceptNow(TSocket listener, int timeoutMs, TSocketAddress& peer) {
    pollfd p{Fd(listener), POLLIN, 0};
    // Covers both a timeout (0) and a failed poll (-1), a signal included; the caller cannot tell
    // them apart.
    if (::poll(&p, 1, timeoutMs) <= 0)
        return kInvalidSocket;
    const TSocket socket = SocketAccept(listener, peer);
    if (socket != kInvalidSocket) {
        // SocketAccept made the connection non-blocking. Only that one flag is cleared and the
        // others are kept.
        const int flags = ::fcntl(Fd(socket), F_GETFL);
        ::fcntl(Fd(socket), F_SETFL, flags & ~O_NONBLOCK);
        const int one = 1;
        ::setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return socket;
}

TSocketRead SocketRead(TSocket socket, std::uint8_t* buffer, std::size_t size, std::size_t& got,
                       TSocketAddress* from) {
    got = 0;
    sockaddr_storage raw{};
    socklen_t rawSize = sizeof raw;
    // MSG_DONTWAIT keeps this from waiting even on a blocking socket, such as one from
    // SocketConnectNow. A non-null `from` is also what marks the socket as a datagram one for the
    // cases below.
    const ssize_t n = from ? ::recvfrom(Fd(socket), buffer, size, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&raw), &rawSize)
                           : ::recv(Fd(socket), buffer, size, MSG_DONTWAIT);
    if (n > 0) {
        got = static_cast<std::size_t>(n);
        if (from)
            *from = FromRaw(reinterpret_cast<sockaddr*>(&raw), rawSize);
        return TSocketRead::Data;
    }
    // On a stream, 0 means the peer has ended its side. A `size` of 0 would also give 0 and look
    // like a close, so callers must offer at least one byte.
    if (n == 0)
        return from ? TSocketRead::Empty : TSocketRead::Closed; // an empty datagram is nothing
    // A signal that broke in counts as nothing waiting; the bytes stay queued for the next read.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return TSocketRead::Empty;
    // A datagram socket hears of a port that refused an earlier datagram; that
    // breaks nothing.
    if (from && errno == ECONNREFUSED)
        return TSocketRead::Empty;
    return TSocketRead::Failed;
}

TSocketRead SocketReadNow(TSocket socket, std::uint8_t* buffer, std::size_t size, std::size_t& got,
                          int timeoutMs) {
    got = 0;
    pollfd p{Fd(socket), POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    // A signal is not a failure: it falls through to Empty, possibly before `timeoutMs` has
    // passed.
    if (ready < 0 && errno != EINTR)
        return TSocketRead::Failed;
    if (ready <= 0)
        return TSocketRead::Empty;
    // A hang-up or socket error ends the poll too, and this read then turns it into Closed or
    // Failed.
    return SocketRead(socket, buffer, size, got);
}

void SocketShutdownSend(TSocket socket) {
    if (socket != kInvalidSocket)
        ::shutdown(Fd(socket), SHUT_WR);
}

sockets::TSend sockets::SendSome(TSocket socket, const std::uint8_t* data, std::size_t size,
                                 std::size_t& sent) {
    sent = 0;
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, which ends as Broken,
    // where SIGPIPE would by default end the process.
    const ssize_t n = ::send(Fd(socket), data, size, MSG_NOSIGNAL);
    if (n > 0)
        sent = static_cast<std::size_t>(n);
    // An interrupted send reports Sent with `sent` still 0, so the caller must advance by `sent`
    // and try again.
    if (n > 0 || (n < 0 && errno == EINTR))
        return TSend::Sent;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? TSend::Full : TSend::Broken;
}

bool sockets::WaitForRoom(TSocket socket, int limitMs) {
    pollfd p{Fd(socket), POLLOUT, 0};
    if (::poll(&p, 1, limitMs) < 0 && errno != EINTR)
        return false;
    // A timeout leaves `revents` at 0 and so returns true: true means the socket is not broken,
    // not that there is room. The next SendSome finds out.
    return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

bool SocketSendTo(TSocket socket, const std::uint8_t* data, std::size_t size,
                  const TSocketAddress& to) {
    while (true) {
        const ssize_t n = ::sendto(Fd(socket), data, size, MSG_NOSIGNAL, Raw(to), to.Size);
        if (n >= 0)
            return static_cast<std::size_t>(n) == size;
        if (errno == EINTR)
            continue;
        // The system is short of buffers or the queue is full. The pause lasts at most 10 ms, and
        // its result does not matter because the same datagram is tried again anyway.
        if (errno == ENOBUFS || errno == EAGAIN) {
            pollfd p{Fd(socket), POLLOUT, 0};
            ::poll(&p, 1, 10);
            continue;
        }
        return false;
    }
}

TSocket SocketDatagramFor(const TSocketAddress& to, std::string& reason) {
    const int fd = NewSocket(Family(to), SOCK_DGRAM);
    if (fd < 0)
        reason = Reason(errno);
    return fd < 0 ? kInvalidSocket : fd;
}

void SocketClose(TSocket socket) {
    if (socket != kInvalidSocket)
        ::close(Fd(socket));
}

bool SocketWait(TSocketWatch* watches, std::size_t count, TWakeupPipe* waker, int limitMs) {
    const int wakeFd = waker ? waker->Fd() : -1;
    constexpr std::size_t kMost = 4;
    pollfd fds[kMost + 1] = {};
    std::size_t used = 0;
    if (wakeFd >= 0)
        fds[used++] = {wakeFd, POLLIN, 0};
    // Watch i sits at fds[first + i]: with a wake pipe in slot 0, `first` is 1 and watch 2 is in
    // slot 3; without a pipe, `first` is 0.
    const std::size_t first = used;
    count = std::min(count, kMost);
    for (std::size_t i = 0; i < count; ++i) {
        watches[i].Readable = watches[i].Writable = watches[i].Broken = false;
        // A left-out socket is polled as -1, which poll skips.
        fds[used++] = {watches[i].Socket == kInvalidSocket ? -1 : Fd(watches[i].Socket),
                       static_cast<short>(POLLIN | (watches[i].Write ? POLLOUT : 0)), 0};
    }
    // A negative limit would make poll wait for ever, so it is raised to 0, a mere look.
    const int ready = ::poll(fds, used, std::max(limitMs, 0));
    if (ready <= 0)
        return false;
    // Broken can be set together with Readable, when a peer sent its last bytes and hung up, so
    // data may still be there to read.
    for (std::size_t i = 0; i < count; ++i) {
        const short got = fds[first + i].revents;
        watches[i].Readable = (got & POLLIN) != 0;
        watches[i].Writable = (got & POLLOUT) != 0;
        watches[i].Broken = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    // The flags above are filled in first, so a kick that comes together with socket activity
    // loses neither. Draining keeps the same kick from ending the next wait too.
    if (wakeFd >= 0 && (fds[0].revents & POLLIN)) {
        waker->Drain();
        return true;
    }
    return false;
}

} // namespace lumetra
