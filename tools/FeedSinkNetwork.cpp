// lumetra-feed's network sinks, over the socket layer: a TCP connection made to a
// window that listens (tcp-listen://), one that a window configured with tcp://
// makes to us, or datagrams to a window on udp://.
#include "FeedSink.h"
#include "serial/NetworkAddress.h"
#include "serial/NetworkPort.h"
#include "serial/SocketLayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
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

// The line a window on tcp-listen:// says before it closes a connection it has
// not printed, or not printed all of, without its line end.
std::string LineOf(const char* said) {
    std::string line(said);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// A connection to a window that listens: the stream, then what the window says
// until it closes the connection.
class TTcpSink final : public TSink {
  public:
    TTcpSink(TSocket socket, std::string where) : FSocket(socket), FWhere(std::move(where)) {}
    ~TTcpSink() override { SocketClose(FSocket); }
    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (SocketSendAll(FSocket, data, size))
            return true;
        // The window closed the connection; it may have said why first.
        Judge(Hear(kAfterBreakMs).Said);
        return false;
    }
    void Finish() override {
        SocketShutdownSend(FSocket);
        // The window closes the connection once it has read the stream's end: for
        // as long as it takes (a sender before this one may still be printing).
        const TAnswer answer = Hear(-1);
        Judge(answer.Said);
        if (!answer.Closed)
            throw std::runtime_error(FWhere +
                                     ": the connection broke before the window had read all");
    }

  private:
    // How long a connection that broke is read for what was said before it did.
    static constexpr int kAfterBreakMs = 1000;
    // What is kept of it: the window says one short line.
    static constexpr std::size_t kMostKept = 1024;

    struct TAnswer {
        std::string Said;
        bool Closed = false; // the window closed the connection in order
    };

    // What the window says until it closes the connection, or the connection
    // breaks, or `limitMs` pass (-1: no limit).
    TAnswer Hear(int limitMs) {
        using TClock = std::chrono::steady_clock;
        const auto end = TClock::now() + std::chrono::milliseconds(std::max(limitMs, 0));
        TAnswer answer;
        while (true) {
            int left = -1;
            if (limitMs >= 0) {
                left = static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(end - TClock::now()).count());
                if (left <= 0)
                    return answer;
            }
            std::uint8_t chunk[512];
            std::size_t got = 0;
            switch (SocketReadNow(FSocket, chunk, sizeof chunk, got, left)) {
            case TSocketRead::Data:
                answer.Said.append(
                    reinterpret_cast<const char*>(chunk),
                    std::min(got, kMostKept - std::min(kMostKept, answer.Said.size())));
                break;
            case TSocketRead::Empty:
                break;
            case TSocketRead::Closed:
                answer.Closed = true;
                return answer;
            case TSocketRead::Failed:
                return answer;
            }
        }
    }

    // A line of the window's own ends the run: busy (the stream may be sent
    // again), or any other reason it gives. Other bytes are the receiver's own.
    void Judge(const std::string& said) const {
        const std::string line = said.substr(0, said.find_first_of("\r\n"));
        if (line == LineOf(TNetworkPort::kBusyLine))
            throw TRefused(FWhere + ": " + line);
        if (line.rfind("lumetra-printer: ", 0) == 0)
            throw std::runtime_error(FWhere + ": " + line);
    }

    TSocket FSocket;
    std::string FWhere;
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

std::unique_ptr<TSink> MakeTcpSink(const std::string& hostPort) {
    std::string reason;
    for (const TSocketAddress& address : Resolved("--tcp", hostPort)) {
        const TSocket socket = SocketConnectNow(address, reason);
        if (socket != kInvalidSocket)
            return std::make_unique<TTcpSink>(socket, "--tcp " + hostPort);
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
