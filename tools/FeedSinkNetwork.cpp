// lumetra-feed's network sinks, over the socket layer: a TCP connection made to a
// window that listens (tcp-listen://), one that a window configured with tcp://
// makes to us, or datagrams to a window on udp://.
#include "FeedSink.h"
#include "serial/NetworkAddress.h"
#include "serial/SocketLayer.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace lumetra::tool {

namespace {

using lumetra::TSocket;

// The error repeats the option and its text, so the user sees which argument was wrong. It is
// thrown after Parse has finished, so it ends the program with status 1, not 2.
TNetworkAddress Parsed(const std::string& option, const std::string& text) {
    TNetworkAddress address;
    std::string reason;
    if (!ParseHostPort(text, address, reason))
        throw std::runtime_error(option + " " + text + ": " + reason);
    return address;
}

// A numeric host gives exactly one address without a name lookup; a name may give several, kept in
// the order the lookup returned them.
std::vector<TSocketAddress> Resolved(const std::string& option, const std::string& text) {
    const TNetworkAddress address = Parsed(option, text);
    std::vector<TSocketAddress> found;
    std::string reason;
    TSocketAddress numeric;
    if (SocketNumericAddress(address.Host, address.Port, numeric))
        found.push_back(numeric);
    else if (!SocketResolve(address.Host, address.Port, found, reason))
        throw std::runtime_error(option + " " + text + ": cannot find host " + address.Host + ": " +
                                 reason);
    return found;
}

// Serves both connections we make and ones we accept. It owns the socket and closes it, so callers
// check that the socket is valid before handing it over.
class TStreamSink final : public TSink {
  public:
    explicit TStreamSink(TSocket socket) : FSocket(socket) {}
    ~TStreamSink() override { SocketClose(FSocket); }
    bool Write(const std::uint8_t* data, std::size_t size) override {
        return SocketSendAll(FSocket, data, size);
    }

  private:
    TSocket FSocket;
};

// Owns its socket and keeps the receiver's address, which goes with each datagram.
class TDatagramSink final : public TSink {
  public:
    TDatagramSink(TSocket socket, const TSocketAddress& to) : FSocket(socket), FTo(to) {}
    ~TDatagramSink() override { SocketClose(FSocket); }
    // A long write goes as datagrams of a size every network takes whole.
    bool Write(const std::uint8_t* data, std::size_t size) override {
        constexpr std::size_t kDatagram = 1024;
        // 2500 bytes go as 1024, 1024 and 452. A failure stops the loop, but the datagrams before
        // it have already been sent.
        for (std::size_t at = 0; at < size; at += kDatagram)
            if (!SocketSendTo(FSocket, data + at, std::min(kDatagram, size - at), FTo))
                return false;
        return true;
    }

  private:
    TSocket FSocket;
    TSocketAddress FTo;
};

} // namespace

// Tries the host's addresses in turn and keeps the first that connects, so a name with one dead
// address can still work. The error is thrown only when all have failed.
std::unique_ptr<TSink> MakeTcpSink(const std::string& hostPort) {
    std::string reason;
    for (const TSocketAddress& address : Resolved("--tcp", hostPort)) {
        const TSocket socket = SocketConnectNow(address, reason);
        if (socket != kInvalidSocket)
            return std::make_unique<TStreamSink>(socket);
    }
    throw std::runtime_error("--tcp " + hostPort + ": cannot connect: " + reason);
}

// Takes only the first address: with no connection to make, there is no failed attempt that would
// lead on to the next one.
std::unique_ptr<TSink> MakeUdpSink(const std::string& hostPort) {
    const TSocketAddress to = Resolved("--udp", hostPort).front();
    std::string reason;
    const TSocket socket = SocketDatagramFor(to, reason);
    if (socket == kInvalidSocket)
        throw std::runtime_error("--udp " + hostPort + ": " + reason);
    return std::make_unique<TDatagramSink>(socket, to);
}

std::unique_ptr<TSink> MakeListenSink(const std::string& addressPort) {
    const TNetworkAddress address = Parsed("--listen", addressPort);
    TSocketAddress local;
    // Host names are not looked up here, so "localhost:9100" is refused unless the socket layer
    // reads it as numeric.
    if (!SocketNumericAddress(address.Host, address.Port, local))
        throw std::runtime_error("--listen " + addressPort +
                                 ": write the address to listen on as a number, e.g. 127.0.0.1");
    std::string reason;
    const TSocket listener = SocketListen(local, reason);
    if (listener == kInvalidSocket)
        throw std::runtime_error("--listen " + addressPort + ": " + reason);
    // Printed once the socket is listening, and flushed because the accept below blocks: a script
    // can wait for this line before it starts the window.
    std::cout << "listening on " << SocketAddressText(local) << std::endl;
    TSocketAddress peer;
    const TSocket socket = SocketAcceptNow(listener, -1, peer);
    // Closed before the result is checked, so the listener is released on failure too; one
    // connection is all a run serves.
    SocketClose(listener);
    if (socket == kInvalidSocket)
        throw std::runtime_error("--listen " + addressPort + ": no connection came");
    return std::make_unique<TStreamSink>(socket);
}

} // namespace lumetra::tool
