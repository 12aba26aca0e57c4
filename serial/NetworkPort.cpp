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
// Senders taken from the listener per wait: a flood of them cannot keep the
// reader from its bytes.
constexpr int kAcceptsPerWait = 8;
// While bytes flow the reader does not wait, so a read looks at the listener
// this often: a waiting sender is still told in time.
constexpr auto kServeEvery = std::chrono::milliseconds(100);

// Tells `socket` why it is closed, and closes it. What it sent is read and
// thrown away first (as much as a few reads bring), so that the close is an
// orderly end after the line rather than a reset, upon which some systems throw
// away what the other side had not read yet: the line itself.
void Dismiss(TSocket socket, const char* line) {
    SocketSendAll(socket, reinterpret_cast<const std::uint8_t*>(line), std::strlen(line));
    SocketShutdownSend(socket);
    std::uint8_t scrap[4096];
    for (int i = 0; i < 16; ++i) {
        std::size_t got = 0;
        if (SocketRead(socket, scrap, sizeof scrap, got) != TSocketRead::Data)
            break;
    }
    SocketClose(socket);
}
} // namespace

TNetworkPort::TNetworkPort(const TPortSettings& settings, TPortReport& report, int retryMs)
    : FReport(report), FName(settings.Name), FBaud(settings.Baud), FRetryMs(retryMs),
      FLimits(settings.SenderLimits), FBuffer(kBufferSize + kLargestDatagram) {
    FLimits.WaitMs = std::max(FLimits.WaitMs, 0);
    FLimits.IdleMs = std::max(FLimits.IdleMs, 0);
}

TNetworkPort::~TNetworkPort() {
    // A waiting sender had nothing printed: its close (a reset, when it sent bytes)
    // tells it so.
    for (const TWaiter& waiter : FWaiting)
        SocketClose(waiter.Socket);
    SocketClose(FData);
    SocketClose(FListener);
}

std::string TNetworkPort::Open() {
    std::string reason;
    const bool opened = Begin(reason);
    TPortStatus status;
    status.Name = FName;
    status.Baud = FBaud;
    FReport.SetStatus(status);
    Report();
    return opened ? std::string() : "Cannot open port " + FName + ".\n" + reason;
}

void TNetworkPort::Report() {
    if (FChanges == FReported)
        return;
    FReported = FChanges;
    TPortStatus status = FReport.Status();
    status.State = FState;
    status.Label = Label();
    status.Reason = FFailReason;
    status.Fault = FState == TPortState::Failed ? TPortFault::Other : TPortFault::None;
    status.ServerBaud = FTelnet ? FTelnet->ServerBaud() : 0;
    if (!FLateFailure.empty())
        FReport.SetLateMessage("Cannot open port " + FName + ".\n" +
                               std::exchange(FLateFailure, std::string()));
    FReport.SetStatus(status);
}

bool TNetworkPort::Begin(std::string& reason) {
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
        FState = TPortState::Connected;
        return true;
    }
    if (isNumeric) {
        FAddresses.push_back(numeric);
    } else {
        // The resolver may take its time: on a thread of its own, never this one.
        FResolution = std::make_shared<TResolution>();
        std::thread([box = FResolution, host = FAddress.Host, port = FAddress.Port] {
            std::vector<TSocketAddress> addresses;
            std::string why;
            SocketResolve(host, port, addresses, why);
            std::lock_guard<std::mutex> guard(box->Lock);
            box->Addresses = std::move(addresses);
            box->Reason = why;
            box->Done = true;
        }).detach();
    }
    FState = TPortState::Waiting;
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

bool TNetworkPort::Send(const std::vector<std::uint8_t>& bytes) {
    // Nothing to send is a success and does not touch the socket, as when Telnet has no reply to
    // give.
    return bytes.empty() || SocketSendAll(FData, bytes.data(), bytes.size());
}

void TNetworkPort::ServeListener() {
    if (FListener == kInvalidSocket)
        return;
    for (int i = 0; i < kAcceptsPerWait && FWaiting.size() < kMostWaiting; ++i) {
        TSocketAddress peer;
        const TSocket socket = SocketAccept(FListener, peer);
        if (socket == kInvalidSocket)
            break;
        FWaiting.push_back({socket, SocketAddressText(peer), TClock::now()});
    }
    TakeNext();
}

void TNetworkPort::TakeNext() {
    if (FData != kInvalidSocket || FWaiting.empty())
        return;
    FData = FWaiting.front().Socket;
    FPeer = FWaiting.front().Peer;
    FWaiting.pop_front();
    FLastHeard = TClock::now();
    FState = TPortState::Connected;
    ++FChanges;
}

void TNetworkPort::ServeWaiting(bool quiet) {
    const auto now = TClock::now();
    const auto idle = std::chrono::milliseconds(FLimits.IdleMs);
    // One quiet for too long makes way; the next is taken before anyone's wait is
    // looked at, so that the first in line is not told "busy" in the same moment.
    if (quiet && FData != kInvalidSocket && !FWaiting.empty() && FLimits.IdleMs > 0 &&
        now - FLastHeard >= idle) {
        // What came since the wait ended is print data, and the sender not quiet.
        if (FBegin == FEnd)
            Fill();
        if (FData != kInvalidSocket && FBegin == FEnd && now - FLastHeard >= idle) {
            Dismiss(FData, kIdleLine);
            FData = kInvalidSocket;
            Drop();
        }
    }
    while (!FWaiting.empty() &&
           now - FWaiting.front().Since >= std::chrono::milliseconds(FLimits.WaitMs)) {
        Dismiss(FWaiting.front().Socket, kBusyLine);
        FWaiting.pop_front();
    }
}

TNetworkPort::TClock::time_point TNetworkPort::NextTurn() const {
    auto next = TClock::time_point::max();
    if (FWaiting.empty())
        return next;
    next = FWaiting.front().Since + std::chrono::milliseconds(FLimits.WaitMs);
    if (FData != kInvalidSocket && FLimits.IdleMs > 0)
        next = std::min(next, FLastHeard + std::chrono::milliseconds(FLimits.IdleMs));
    return next;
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

void TNetworkPort::Drop() {
    SocketClose(FData);
    FData = kInvalidSocket;
    FConnecting = false;
    FPeer.clear();
    FTelnet.reset();
    ++FChanges;
    if (FAddress.Kind == TNetworkKind::Listen) {
        FState = TPortState::Connected; // listening again
        TakeNext();                     // or reading the next in line
    } else {
        FState = TPortState::Waiting;
        FNextTry = TClock::now() + std::chrono::milliseconds(FRetryMs);
    }
}

void TNetworkPort::Fill() {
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
        const bool drained = got < FBuffer.size() - FEnd; // a short read took all there was
        FLastHeard = TClock::now();
        if (FTelnet) {
            std::vector<std::uint8_t> reply;
            const std::int32_t serverBaud = FTelnet->ServerBaud();
            got = FTelnet->Receive(FBuffer.data() + FEnd, got, reply);
            if (FTelnet->ServerBaud() != serverBaud)
                ++FChanges; // the status shows it
            if (!Send(reply)) {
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

bool TNetworkPort::Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
                        std::uint32_t& queued) {
    const bool ok = Take(buffer, size, got, queued);
    Report();
    return ok;
}

bool TNetworkPort::Idle(TWakeupPipe& waker, bool waitForBytes) {
    // A busy line gathers from now on, while there is someone to send.
    const bool coming = (!waitForBytes && Linked()) || Wait(waker, kIdleWaitLimitMs);
    Report();
    return coming;
}

bool TNetworkPort::Take(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
                        std::uint32_t& queued) {
    got = queued = 0;
    if (FBegin == FEnd)
        Fill();
    // After the read: the end of the one read may have come, and the first in
    // line is then taken rather than told that its time is up.
    if (FListener != kInvalidSocket) {
        const auto now = TClock::now();
        if (now >= FNextServe) {
            FNextServe = now + kServeEvery;
            ServeListener();
            ServeWaiting(false);
        }
    }
    queued = static_cast<std::uint32_t>(FEnd - FBegin);
    got = std::min(size, queued);
    if (got == 0)
        return false;
    std::memcpy(buffer, FBuffer.data() + FBegin, got);
    FBegin += got;
    return true;
}

bool TNetworkPort::Wait(TWakeupPipe& waker, int limitMs) {
    StartConnect();
    if (FBegin != FEnd)
        return true;
    auto limit = std::chrono::milliseconds(std::max(limitMs, 1));
    const auto now = TClock::now();
    if (FState == TPortState::Waiting && !FConnecting)
        limit = std::min(limit, std::chrono::ceil<std::chrono::milliseconds>(
                                    std::max(FNextTry - now, TClock::duration::zero())) +
                                    std::chrono::milliseconds(1));
    if (FConnecting)
        limit = std::min(limit, std::chrono::milliseconds(50));
    if (const auto turn = NextTurn(); turn != TClock::time_point::max())
        limit = std::min(limit, std::chrono::ceil<std::chrono::milliseconds>(
                                    std::max(turn - now, TClock::duration::zero())) +
                                    std::chrono::milliseconds(1));
    TSocketWatch watches[2];
    // With no room for another waiting sender, newcomers stay in the backlog.
    watches[0].Socket = FWaiting.size() < kMostWaiting ? FListener : kInvalidSocket;
    watches[1].Socket = FData;
    watches[1].Write = FConnecting;
    SocketWait(watches, 2, &waker, static_cast<int>(limit.count()));
    if (watches[0].Readable)
        ServeListener();
    if (FListener != kInvalidSocket) {
        const bool heard = watches[1].Socket != kInvalidSocket && watches[1].Socket == FData &&
                           (watches[1].Readable || watches[1].Broken);
        ServeWaiting(!heard);
        FNextServe = TClock::now() + kServeEvery;
        return heard;
    }
    if (FConnecting) {
        if (watches[1].Writable || watches[1].Broken)
            FinishConnect(watches[1].Broken && !watches[1].Writable);
        else if (TClock::now() - FConnectStarted > std::chrono::milliseconds(kConnectTimeoutMs))
            FinishConnect(true);
        return false;
    }
    return FData != kInvalidSocket && (watches[1].Readable || watches[1].Broken);
}

} // namespace lumetra
