// The socket layer's code that is the same on every platform: the structures and
// calls used here (sockaddr_in, inet_pton, inet_ntop, getaddrinfo, getsockname)
// are those of BSD sockets and Winsock alike; the build gives the platform's
// headers (SocketSystemPosix.h or SocketSystemWin32.h).
#include "SocketShared.h"

#include LUMETRA_SOCKET_SYSTEM_HEADER

#include <cstddef>
#include <cstring>

namespace lumetra {

namespace sockets {

// The result points into `address.Bytes` itself, so use it only while that object lives and keeps
// its contents.
const sockaddr* Raw(const TSocketAddress& address) {
    return reinterpret_cast<const sockaddr*>(address.Bytes.data());
}

// The size is checked before the family field is read, so an empty or cut-off address gives
// AF_UNSPEC instead of whatever bytes lie there.
int Family(const TSocketAddress& address) {
    return address.Size >= offsetof(sockaddr, sa_family) + sizeof(sockaddr::sa_family)
               ? Raw(address)->sa_family
               : AF_UNSPEC;
}

TSocketAddress FromRaw(const sockaddr* raw, std::size_t size) {
    TSocketAddress address;
    // An address that does not fit is refused whole rather than cut, because a shortened one would
    // still carry a valid family. Callers tell failure by Size being 0.
    if (raw && size > 0 && size <= address.Bytes.size()) {
        std::memcpy(address.Bytes.data(), raw, size);
        address.Size = static_cast<std::uint32_t>(size);
    }
    return address;
}

} // namespace sockets

namespace {

using sockets::Family;
using sockets::FromRaw;

// The port of an IPv4 or IPv6 address; 0 for any other.
std::uint16_t Port(const TSocketAddress& address) {
    // The family alone does not prove that the whole structure is there, hence the size test.
    // Copying into a local structure avoids reading the byte buffer through a type it may not be
    // aligned for.
    if (Family(address) == AF_INET && address.Size >= sizeof(sockaddr_in)) {
        sockaddr_in in;
        std::memcpy(&in, address.Bytes.data(), sizeof in);
        return ntohs(in.sin_port);
    }
    if (Family(address) == AF_INET6 && address.Size >= sizeof(sockaddr_in6)) {
        sockaddr_in6 in;
        std::memcpy(&in, address.Bytes.data(), sizeof in);
        return ntohs(in.sin6_port);
    }
    return 0;
}

// `host` as a numeric address of `family` in the system's `raw`, whose family and
// port are set and whose address field is `ip`.
template <typename TRaw>
bool Numeric(int family, const std::string& host, void* ip, const TRaw& raw,
             TSocketAddress& address) {
    // `ip` points into `raw`, so a successful inet_pton completes the structure that is copied
    // next. It returns 1 only when the text is an address of this family; otherwise `address` is
    // left as it was, and the caller can try another family.
    if (::inet_pton(family, host.c_str(), ip) != 1)
        return false;
    address = FromRaw(reinterpret_cast<const sockaddr*>(&raw), sizeof raw);
    return true;
}

} // namespace

std::string SocketAddressText(const TSocketAddress& address) {
    // INET6_ADDRSTRLEN has room for the longest text of either family, with its terminator.
    char host[INET6_ADDRSTRLEN] = {};
    if (Family(address) == AF_INET && address.Size >= sizeof(sockaddr_in)) {
        sockaddr_in in;
        std::memcpy(&in, address.Bytes.data(), sizeof in);
        ::inet_ntop(AF_INET, &in.sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(in.sin_port));
    }
    if (Family(address) == AF_INET6 && address.Size >= sizeof(sockaddr_in6)) {
        sockaddr_in6 in;
        std::memcpy(&in, address.Bytes.data(), sizeof in);
        ::inet_ntop(AF_INET6, &in.sin6_addr, host, sizeof host);
        std::string text = "["; // built in steps: GCC 12 warns of "[" + ... wrongly
        text += host;
        text += "]:";
        return text + std::to_string(ntohs(in.sin6_port));
    }
    return "?";
}

// Never asks a name server: a host name fails both parses and gives false. The port goes in first,
// in network byte order, since Numeric copies the structure as soon as the host parses.
bool SocketNumericAddress(const std::string& host, std::uint16_t port, TSocketAddress& address) {
    if (!sockets::SocketsReady())
        return false;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    return Numeric(AF_INET, host, &in.sin_addr, in, address) ||
           Numeric(AF_INET6, host, &in6.sin6_addr, in6, address);
}

// Blocks until the resolver answers. The addresses keep the resolver's order, and `reason` is
// written only on failure.
bool SocketResolve(const std::string& host, std::uint16_t port,
                   std::vector<TSocketAddress>& addresses, std::string& reason) {
    addresses.clear();
    if (!sockets::SocketsReady()) {
        reason = "the network is not available";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (error != 0) {
        reason = sockets::ResolveFailure(error);
        return false;
    }
    // A resolver's answer is bounded all the same.
    for (addrinfo* at = found; at && addresses.size() < 16; at = at->ai_next)
        if (at->ai_family == AF_INET || at->ai_family == AF_INET6) {
            TSocketAddress address = FromRaw(at->ai_addr, at->ai_addrlen);
            if (address.Size > 0)
                addresses.push_back(address);
        }
    ::freeaddrinfo(found);
    if (addresses.empty())
        reason = "the name has no address";
    return !addresses.empty();
}

// Useful after binding to port 0, where the system picks the port. 0 means that the address could
// not be read or is not IPv4 or IPv6.
std::uint16_t SocketLocalPort(TSocket socket) {
    sockaddr_storage raw{};
    sockets::TAddressLength size = sizeof raw;
    if (::getsockname(static_cast<sockets::TNativeSocket>(socket),
                      reinterpret_cast<sockaddr*>(&raw), &size) != 0)
        return 0;
    return Port(FromRaw(reinterpret_cast<sockaddr*>(&raw), size));
}

// Blocks the caller until the system has taken every byte, even on a non-blocking socket. After
// false, part of the data may already have gone, so the stream can't be resumed from the start of
// `data`.
bool SocketSendAll(TSocket socket, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        std::size_t sent = 0;
        switch (sockets::SendSome(socket, data, size, sent)) {
        // `sent` may be less than `size`, or 0 after a signal; the loop then goes on from the
        // first unsent byte.
        case sockets::TSend::Sent:
            data += sent;
            size -= sent;
            break;
        case sockets::TSend::Full:
            // This bounds one wait, not the whole send: as long as WaitForRoom gives true, the
            // send is tried again.
            if (!sockets::WaitForRoom(socket, 1000))
                return false;
            break;
        case sockets::TSend::Broken:
            return false;
        }
    }
    return true;
}

} // namespace lumetra
