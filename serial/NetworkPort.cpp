/*
 * Runs a network port as a byte source that is driven by repeated calls of Wait and Read. Wait
 * does the work that takes time: it starts and finishes connections, accepts senders and sleeps
 * until a socket has news. Read hands out bytes from one buffer, which Fill loads from the data
 * socket when it is empty. A lost stream goes through Drop, which puts a listener back to
 * listening and a client back to waiting for its next try. FChanges counts the changes of link or
 * peer along the way.
 */
#include "NetworkPort.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace lumetra {

// Shared by the port and its detached resolver thread through a shared_ptr, so whichever finishes
// last frees it and the port can go while a lookup still runs. Lock guards the other fields.
struct TNetworkPort::TResolution {
    std::mutex Lock;
    bool Done = false;
    std::vector<TSocketAddress> Addresses;
    std::string Reason;
};

namespace {
constexpr const char* kBusyLine = "lumetra-printer: busy with another sender; closing.\r\n";
// Senders refused per wait: a flood of them cannot keep the reader from its bytes.
constexpr int kRefusalsPerWait = 8;
} // namespace

// The room for one largest datagram on top of kBufferSize lets a datagram still go in whole when
// kBufferSize bytes are already held.
TNetworkPort::TNetworkPort(const std::string& name, std::int32_t baud, int retryMs)
    : FName(name), FBaud(baud), FRetryMs(retryMs), FBuffer(kBufferSize + kLargestDatagram) {}

TNetworkPort::~TNetworkPort() {
    SocketClose(FData);
    SocketClose(FListener);
}

bool TNetworkPort::Open(std::string& reason) {
    // Failed stands until a path below succeeds, so each early return leaves the right state.
    FState = TPortState::Failed;
    if (!ParseNetworkAddress(FName, FAddress, reason)) {
        FFailReason = reason;
        return false;
    }
    const bool binds =
        FAddress.Kind == TNetworkKind::Listen || FAddress.Kind == TNetworkKind::Datagram;
    TSocketAddress numeric;
    const bool isNumeric = SocketNumericAddress(FAddress.Host, FAddress.Port, numeric);
    if (binds) {
        if (!isNumeric) {
            reason = "\"" + FAddress.Host +
                     "\" is not a numeric address; write the address to listen on, e.g. "
                     "127.0.0.1.";
            FFailReason = reason;
            return false;
        }
        FLocal = numeric;
        const TSocket socket = FAddress.Kind == TNetworkKind::Listen
                                   ? SocketListen(numeric, reason)
                                   : SocketBindDatagram(numeric, reason);
        if (socket == kInvalidSocket) {
            reason = "Cannot listen on " + FAddress.Text() + ": " + reason + ".";
            FFailReason = reason;
            return false;
        }
        (FAddress.Kind == TNetworkKind::Listen ? FListener : FData) = socket;
        // A bound socket counts as Connected at once, before any sender has shown up.
        FState = TPortState::Connected;
        return true;
    }
    if (isNumeric) {
        FAddresses.push_back(numeric);
    } else {
        // The resolver may take its time: on a thread of its own, never this one.
        FResolution = std::make_shared<TResolution>();
        // Everything is captured by value and `this` is not, because the thread may outlive the
        // port.
        std::thread([box = FResolution, host = FAddress.Host, port = FAddress.Port] {
            std::vector<TSocketAddress> addresses;
            std::string why;
            SocketResolve(host, port, addresses, why);
            // The lock is taken only after the lookup, so StartConnect does not block behind a
            // slow resolver.
            std::lock_guard<std::mutex> guard(box->Lock);
            box->Addresses = std::move(addresses);
            box->Reason = why;
            box->Done = true;
        }).detach();
    }
    FState = TPortState::Waiting;
    // Due now, so the first Wait makes the first try without a delay.
    FNextTry = TClock::now();
    return true;
}

std::string TNetworkPort::Label() const {
    switch (FAddress.Kind) {
    case TNetworkKind::Listen:
        return FData != kInvalidSocket ? "from " + FPeer
                                       : "listening on " + SocketAddressText(FLocal);
    case TNetworkKind::Datagram:
        // Datagrams have no connection that could end, so the last sender stays named until
        // another one is heard.
        return FPeer.empty() ? "listening on " + SocketAddressText(FLocal) : "from " + FPeer;
    case TNetworkKind::Connect:
    case TNetworkKind::Telnet:
        break;
    }
    return (FData != kInvalidSocket && !FConnecting ? "connected to " : "waiting for ") +
           FAddress.Text();
}

bool TNetworkPort::Linked() const {
    return FData != kInvalidSocket && !FConnecting;
}

std::string TNetworkPort::TakeLateFailure() {
    // Taking the text clears it, so a failure is reported once.
    return std::exchange(FLateFailure, std::string());
}

bool TNetworkPort::Send(const std::vector<std::uint8_t>& bytes) {
    // Nothing to send is a success and does not touch the socket, as when Telnet has no reply to
    // give.
    return bytes.empty() || SocketSendAll(FData, bytes.data(), bytes.size());
}

// Takes the first waiting sender if there is none yet and refuses the others. With three waiting
// on a free port, the first becomes FData and the next two get the busy line.
void TNetworkPort::ServeListener() {
    if (FListener == kInvalidSocket)
        return;
    for (int i = 0; i < kRefusalsPerWait; ++i) {
        TSocketAddress peer;
        const TSocket socket = SocketAccept(FListener, peer);
        if (socket == kInvalidSocket)
            return;
        if (FData == kInvalidSocket) {
            FData = socket;
            FPeer = SocketAddressText(peer);
            FState = TPortState::Connected;
            ++FChanges;
            continue;
        }
        // One sender at a time: the second is told why, then closed.
        SocketSendAll(socket, reinterpret_cast<const std::uint8_t*>(kBusyLine),
                      std::strlen(kBusyLine));
        SocketClose(socket);
    }
}

void TNetworkPort::StartConnect() {
    if (FState == TPortState::Failed || FData != kInvalidSocket || TClock::now() < FNextTry)
        return;
    // Set before the outcome is known, so the pause runs from the start of a try, and an
    // unfinished lookup is asked about again at the same pace.
    FNextTry = TClock::now() + std::chrono::milliseconds(FRetryMs);
    if (FAddresses.empty()) {
        // A listening port without a sender also gets this far; it has neither addresses nor a
        // lookup, and there is nothing to connect.
        if (!FResolution)
            return;
        std::lock_guard<std::mutex> guard(FResolution->Lock);
        if (!FResolution->Done)
            return;
        FAddresses = FResolution->Addresses;
        if (FAddresses.empty()) {
            FState = TPortState::Failed;
            ++FChanges;
            FFailReason = "Cannot find host " + FAddress.Host + ": " + FResolution->Reason + ".";
            FLateFailure = FFailReason;
            return;
        }
    }
    std::string why;
    // Successive tries go round the list, so a host with one dead address is still reached through
    // another.
    const TSocketAddress& address = FAddresses[FNextAddress++ % FAddresses.size()];
    FData = SocketConnectStart(address, why);
    FConnecting = FData != kInvalidSocket;
    FConnectStarted = TClock::now();
}

// Settles a pending connection. On failure the state stays Waiting and FNextTry keeps the time
// StartConnect gave it, so the next try follows from there.
void TNetworkPort::FinishConnect(bool broken) {
    std::string why;
    if (broken || !SocketConnected(FData, why)) {
        SocketClose(FData);
        FData = kInvalidSocket;
        FConnecting = false;
        return;
    }
    FConnecting = false;
    FState = TPortState::Connected;
    ++FChanges;
    FBegin = FEnd = 0;
    if (FAddress.Kind == TNetworkKind::Telnet) {
        // A fresh Telnet state for each connection, since the server negotiates its options anew.
        FTelnet.emplace(FBaud);
        if (!Send(FTelnet->Start()))
            Drop();
    }
}

// Ends the current connection but leaves FBegin and FEnd alone, so bytes that arrived before the
// loss can still be read.
void TNetworkPort::Drop() {
    SocketClose(FData);
    FData = kInvalidSocket;
    FConnecting = false;
    FPeer.clear();
    FTelnet.reset();
    ++FChanges;
    if (FAddress.Kind == TNetworkKind::Listen) {
        FState = TPortState::Connected; // listening again
    } else {
        FState = TPortState::Waiting;
        FNextTry = TClock::now() + std::chrono::milliseconds(FRetryMs);
    }
}

void TNetworkPort::Fill() {
    // Bytes are not moved down within the buffer; its full room comes back only once all of them
    // have been read.
    if (FBegin == FEnd)
        FBegin = FEnd = 0;
    if (FData == kInvalidSocket || FConnecting)
        return;
    // Take in all that waits, up to the buffer: what reached us before a
    // TakeArrived is counted as queued.
    while (FEnd < FBuffer.size()) {
        std::size_t got = 0;
        if (FAddress.Kind == TNetworkKind::Datagram) {
            // A datagram goes in whole: read only while the largest one has room.
            if (FBuffer.size() - FEnd < kLargestDatagram)
                return;
            TSocketAddress from;
            const TSocketRead result =
                SocketRead(FData, FBuffer.data() + FEnd, FBuffer.size() - FEnd, got, &from);
            // A failed read only ends this round: the socket stays bound for the next datagram.
            if (result != TSocketRead::Data)
                return;
            FEnd += got;
            if (from.Size != FLastFrom.Size ||
                std::memcmp(from.Bytes.data(), FLastFrom.Bytes.data(), from.Size) != 0) {
                FLastFrom = from;
                FPeer = SocketAddressText(from);
                ++FChanges;
            }
            continue;
        }
        const TSocketRead result =
            SocketRead(FData, FBuffer.data() + FEnd, FBuffer.size() - FEnd, got);
        if (result == TSocketRead::Empty)
            return;
        if (result != TSocketRead::Data) {
            Drop();
            return;
        }
        // Worked out before Telnet shrinks `got`: 300 bytes read into room for 1000 is a short
        // read, however many of them remain as data.
        const bool drained = got < FBuffer.size() - FEnd; // a short read took all there was
        if (FTelnet) {
            std::vector<std::uint8_t> reply;
            // Telnet's commands are taken out in place, and `got` becomes the count of data bytes
            // left.
            got = FTelnet->Receive(FBuffer.data() + FEnd, got, reply);
            if (!Send(reply)) {
                // The data already received is kept although the connection is given up.
                FEnd += got;
                Drop();
                return;
            }
        }
        FEnd += got;
        if (drained)
            return;
    }
}

// Serves what is buffered before touching the socket again. `queued` includes the bytes handed out
// now: with 500 held and a size of 200 it is 500, then 300 on the next call. False means nothing
// was there.
bool TNetworkPort::Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
                        std::uint32_t& queued) {
    got = queued = 0;
    if (FBegin == FEnd)
        Fill();
    queued = static_cast<std::uint32_t>(FEnd - FBegin);
    got = std::min(size, queued);
    if (got == 0)
        return false;
    std::memcpy(buffer, FBuffer.data() + FBegin, got);
    FBegin += got;
    return true;
}

// True means a Read is worthwhile. It must be called regularly even when no data is expected,
// because connecting and accepting happen only from here.
bool TNetworkPort::Wait(TWakeupPipe& waker, int limitMs) {
    StartConnect();
    // Bytes already taken from the socket would not wake the wait below.
    if (FBegin != FEnd)
        return true;
    auto limit = std::chrono::milliseconds(std::max(limitMs, 1));
    const auto now = TClock::now();
    // Sleeps no longer than to the next try. Rounding up and adding 1 ms avoids waking just short
    // of it: 2.3 ms left gives 4 ms.
    if (FState == TPortState::Waiting && !FConnecting)
        limit = std::min(limit, std::chrono::ceil<std::chrono::milliseconds>(
                                    std::max(FNextTry - now, TClock::duration::zero())) +
                                    std::chrono::milliseconds(1));
    // Waking every 50 ms lets the connect timeout below be noticed soon after it passes.
    if (FConnecting)
        limit = std::min(limit, std::chrono::milliseconds(50));
    TSocketWatch watches[2];
    watches[0].Socket = FListener;
    watches[1].Socket = FData;
    watches[1].Write = FConnecting;
    SocketWait(watches, 2, &waker, static_cast<int>(limit.count()));
    if (watches[0].Readable)
        ServeListener();
    if (FConnecting) {
        // A socket both writable and broken is left to SocketConnected to judge; broken alone is a
        // failure.
        if (watches[1].Writable || watches[1].Broken)
            FinishConnect(watches[1].Broken && !watches[1].Writable);
        else if (TClock::now() - FConnectStarted > std::chrono::milliseconds(kConnectTimeoutMs))
            FinishConnect(true);
        return false;
    }
    // A broken socket also counts, so that the Read that follows meets the end and drops the
    // connection. A sender accepted just above was not yet watched, and its bytes show in the next
    // Wait.
    return FData != kInvalidSocket && (watches[1].Readable || watches[1].Broken);
}

} // namespace lumetra
