// The system's socket headers under Winsock 2, for the socket layer's Win32
// backend (SocketWin32.cpp) and its code that is the same on every platform
// (SocketAddress.cpp, which the build gives this header on Windows), and the
// few names the two platforms differ in.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

namespace lumetra::sockets {
using TNativeSocket = SOCKET; // what TSocket stands for
using TAddressLength = int;   // what the calls take an address's length as
} // namespace lumetra::sockets
