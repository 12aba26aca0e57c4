// Private to the socket layer (SocketLayer.h): what its two backends share,
// written once in SocketShared.cpp over the structures and calls that BSD
// sockets and Winsock have alike (the address helpers, and the layer's calls
// that are the same logic on both: SocketAddressText, SocketNumericAddress,
// SocketResolve, SocketSendAll, SocketLocalPort), and the few calls each backend
// (SocketPosix.cpp, SocketWin32.cpp) gives that shared code. Any thread.
#pragma once

#include "SocketLayer.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct sockaddr;

namespace lumetra::sockets {

// The address as the system's structure.
const sockaddr* Raw(const TSocketAddress& address);
// Its family (AF_INET, AF_INET6), or AF_UNSPEC when it holds none.
int Family(const TSocketAddress& address);
// The system's address of `size` bytes at `raw`; an empty one when there is none
// or it does not fit.
TSocketAddress FromRaw(const sockaddr* raw, std::size_t size);

// Each backend's own. Whether its sockets can be used at all (Winsock is started
// on first use and may fail to start).
bool SocketsReady();
// The system's text for a failure `error` of getaddrinfo, read straight after it.
std::string ResolveFailure(int error);

enum class TSend {
    Sent,   // `sent` bytes went (none when a signal broke in: try again)
    Full,   // nothing went: the socket's queue is full
    Broken, // the connection broke
};
// One send of at most `size` bytes of `data` on a connected socket; never waits
// and never raises a signal.
TSend SendSome(TSocket socket, const std::uint8_t* data, std::size_t size, std::size_t& sent);
// Waits up to `limitMs` for room in the queue of `socket`; false when it broke.
bool WaitForRoom(TSocket socket, int limitMs);

} // namespace lumetra::sockets
