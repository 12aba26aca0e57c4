// The system's socket headers under BSD sockets, for the socket layer's POSIX
// backend (SocketPosix.cpp) and its code that is the same on every platform
// (SocketAddress.cpp, which the build gives this header on POSIX), and the
// few names the two platforms differ in.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace lumetra::sockets {
using TNativeSocket = int;        // what TSocket stands for
using TAddressLength = socklen_t; // what the calls take an address's length as
} // namespace lumetra::sockets
