/*
 * Serves one reader thread from either a serial device or a network port, and keeps a status that
 * other code can query. FHandleLock covers the handle, the network object and the reopen state,
 * while the status has a lock of its own. Code under the handle lock records changes with
 * SetStatus, and Notify announces them once that lock is released. When a read or an idle wait
 * finds the device gone, LoseDevice closes it and later idle waits try to reopen it through
 * RetryDevice.
 */
#include "SerialPort.h"

#include <algorithm>
#include <utility>

namespace lumetra {

// FChanging goes up before the kick, so a reader that wakes and comes back to IdleWait sees the
// count and steps aside. Otherwise it could take the lock again ahead of this thread and sleep on
// it.
std::unique_lock<std::mutex> TSerialPort::TakeHandleLock() {
    // Wake a reader that waits on the old handle, so that it lets go of the lock.
    ++FChanging;
    FWaker.Kick();
    std::unique_lock<std::mutex> guard(FHandleLock);
    --FChanging;
    return guard;
}

TPortStatus TSerialPort::Status() const {
    std::lock_guard<std::mutex> guard(FStatusLock);
    return FStatus;
}

// The exchange empties the stored text, so one failure is reported once.
std::string TSerialPort::TakeLateMessage() {
    std::lock_guard<std::mutex> guard(FStatusLock);
    return std::exchange(FLateMessage, std::string());
}

// Called with FHandleLock held. Copies the network port's state into the status when its change
// count has moved.
void TSerialPort::NetworkState() {
    if (FNetwork->Changes() == FNetworkSeen)
        return;
    // Taken before the fields are read: if the count moves while they are copied, it differs at
    // the next call and they are copied again.
    FNetworkSeen = FNetwork->Changes();
    TPortStatus status = Status();
    status.State = FNetwork->State();
    status.Label = FNetwork->Label();
    status.Reason = FNetwork->FailReason();
    status.Fault = status.State == TPortState::Failed ? TPortFault::Other : TPortFault::None;
    const std::string late = FNetwork->TakeLateFailure();
    if (!late.empty()) {
        std::lock_guard<std::mutex> guard(FStatusLock);
        FLateMessage = "Cannot open port " + FOpenName + ".\n" + late;
    }
    SetStatus(status);
}

void TSerialPort::OpenNetwork() {
    std::string reason;
    bool opened = false;
    {
        const auto guard = TakeHandleLock();
        FOpenName = PortName;
        FOpenBaud = FBaud;
        FNetwork = std::make_unique<TNetworkPort>(PortName, FBaud, kRetryMs, FSenderLimits);
        FNetworkSeen = 0;
        opened = FNetwork->Open(reason);
        TPortStatus status;
        status.Name = FOpenName;
        status.Baud = FOpenBaud;
        // The name and baud go in first, because NetworkState changes the current status and
        // leaves these two alone.
        SetStatus(status);
        NetworkState();
    }
    Notify();
    if (!opened && OnMessage)
        OnMessage("Cannot open port " + PortName + ".\n" + reason);
}

// An equal status sets no flag, so repeated failed retries cause no callbacks. The flag is raised
// after the write, so whoever sees it finds the new status.
void TSerialPort::SetStatus(const TPortStatus& status) {
    {
        std::lock_guard<std::mutex> guard(FStatusLock);
        if (FStatus == status)
            return;
        FStatus = status;
    }
    FStatusChanged.store(true);
}

// Must run without FHandleLock, since OnStatus may call back into the port and the mutex is not
// recursive. The relaxed load keeps the usual case cheap; the exchange lets one thread take the
// flag, and several changes before it merge into one call.
void TSerialPort::Notify() {
    if (FStatusChanged.load(std::memory_order_relaxed) && FStatusChanged.exchange(false) &&
        OnStatus)
        OnStatus();
}

// The caller holds FHandleLock. A refused baud rate is not a failure: it clears baudTaken and
// still returns true. After a false return PortHandle may hold an open handle, if the queues could
// not be set.
bool TSerialPort::OpenDevice(bool purge, TPortFault& fault, bool& baudTaken) {
    baudTaken = true;
    const TPortHandle handle = PortOpen(FDevice, &fault);
    PortHandle.store(handle);
    if (handle == kInvalidPort || !PortSetQueues(handle, FOpenBuffer, 256)) {
        if (fault == TPortFault::None)
            fault = TPortFault::Other;
        return false;
    }
    baudTaken = PortSetLine(handle, FOpenBaud);
    if (purge)
        PortPurge(handle);
    return true;
}

void TSerialPort::OpenPort() {
    ClosePort();
    if (IsNetworkPortName(PortName)) {
        OpenNetwork();
        return;
    }
    TPortFault fault = TPortFault::None;
    bool configured = false, baudTaken = true;
    {
        const auto guard = TakeHandleLock();
        // The settings are copied so that a later reopen uses what this open used, even if the
        // public fields have changed since.
        FOpenName = PortName;
        FOpenBaud = FBaud;
        FOpenBuffer = FBuffer;
        FDevice = PortName.empty() ? std::string() : PortDevicePath(PortName, DeviceFolder);
        FDeviceFolder = DeviceFolder;
        FSystemFolder = SystemFolder;
        FNodeKind = PortNodeKind(FDevice);
        configured = OpenDevice(true, fault, baudTaken);
        // An empty identity makes RetryDevice skip its adapter check, so a link is reopened by its
        // path alone.
        FIdentity = configured && FNodeKind != TPortNodeKind::Link
                        ? PortDeviceIdentity(FDevice, FDeviceFolder, FSystemFolder)
                        : std::string();
        TPortStatus status;
        status.State = configured ? TPortState::Connected : TPortState::Failed;
        status.Name = FOpenName;
        status.Device = FDevice.empty() ? FDevice : PortResolvedDevice(FDevice);
        status.Baud = FOpenBaud;
        status.BaudRefused = configured && !baudTaken;
        status.Fault = fault;
        SetStatus(status);
    }
    Notify();
    if (!OnMessage)
        return;
    if (!configured)
        OnMessage(PortOpenMessage(PortName, fault));
    else if (!baudTaken)
        OnMessage(PortBaudMessage(PortName, FBaud));
}

void TSerialPort::ClosePort() {
    {
        const auto guard = TakeHandleLock();
        const TPortHandle handle = PortHandle.exchange(kInvalidPort);
        if (handle != kInvalidPort)
            PortClose(handle);
        FNetwork.reset();
        FLost = false;
        TPortStatus status = Status();
        // A Failed status is kept, so the reason stays readable after the close.
        if (status.State == TPortState::Connected || status.State == TPortState::Waiting ||
            status.State == TPortState::Ended)
            SetStatus(TPortStatus{});
    }
    Notify();
}

// The caller holds FHandleLock and calls Notify after releasing it. A lost pseudo-terminal without
// an identity becomes Ended and is not retried; other nodes become Waiting.
void TSerialPort::LoseDevice() {
    const TPortHandle handle = PortHandle.exchange(kInvalidPort);
    if (handle != kInvalidPort)
        PortClose(handle);
    TPortStatus status = Status();
    // The next pseudo-terminal under this number is someone else's; a node whose
    // adapter the system names is reopened for that adapter alone.
    FLost = FNodeKind != TPortNodeKind::PseudoTerminal || !FIdentity.empty();
    FNextRetry = TClock::now() + std::chrono::milliseconds(kRetryMs);
    status.State = FLost ? TPortState::Waiting : TPortState::Ended;
    SetStatus(status);
}

void TSerialPort::RetryDevice() {
    // Set before any return, so every outcome spaces the attempts by kRetryMs.
    FNextRetry = TClock::now() + std::chrono::milliseconds(kRetryMs);
    if (!FIdentity.empty()) {
        // Another adapter under the same node name is not ours to take.
        const std::string there = PortDeviceIdentity(FDevice, FDeviceFolder, FSystemFolder);
        if (there != FIdentity) {
            TPortStatus status = Status();
            // An empty identity means no adapter was identified there, which is not reported as a
            // different one.
            status.OtherDevice = !there.empty();
            SetStatus(status);
            return;
        }
    }
    TPortFault fault = TPortFault::None;
    bool baudTaken = true;
    // What the device sent since it came back is print data: no purge.
    if (!OpenDevice(false, fault, baudTaken)) {
        const TPortHandle half = PortHandle.exchange(kInvalidPort);
        if (half != kInvalidPort)
            PortClose(half);
        return;
    }
    FLost = false;
    TPortStatus status = Status();
    status.State = TPortState::Connected;
    status.OtherDevice = false;
    status.Device = PortResolvedDevice(FDevice);
    status.BaudRefused = !baudTaken;
    status.Fault = TPortFault::None;
    SetStatus(status);
}

// False covers both an empty queue and a failure; the reader pauses on either. `queued` is the
// count before the read: with 5000 waiting and a size of 4096, it stays 5000 and tells the reader
// that more remain.
bool TSerialPort::ReadBytes(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
                            std::uint32_t& queued) {
    got = 0;
    queued = 0;
    bool ok = false;
    {
        std::lock_guard<std::mutex> guard(FHandleLock);
        const TPortHandle handle = PortHandle.load(std::memory_order_relaxed);
        if (FNetwork) {
            ok = FNetwork->Read(buffer, size, got, queued);
            NetworkState();
        } else if (!PortQueuedBytes(handle, queued)) {
            if (PortLost(handle))
                LoseDevice();
        } else if (queued > 0) {
            ok = PortReadBytes(handle, buffer, std::min(size, queued), got);
            if ((!ok || got == 0) && PortLost(handle))
                LoseDevice();
        }
    }
    Notify();
    return ok;
}

bool TSerialPort::ReadQueuedNow(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got) {
    got = 0;
    // The port changes only on this thread, so the lock is the reader's if taken.
    std::unique_lock<std::mutex> guard(FHandleLock, std::try_to_lock);
    if (!guard.owns_lock() || FNetwork)
        return false;
    const TPortHandle handle = PortHandle.load(std::memory_order_relaxed);
    std::uint32_t queued = 0;
    if (handle == kInvalidPort || !PortQueuedBytes(handle, queued) || queued == 0)
        return false;
    // A failure here only returns false; detecting a lost device is left to the reader's own
    // calls.
    return PortReadBytes(handle, buffer, std::min(size, queued), got) && got > 0;
}

// With AtLeast 12 ms and AtMost 50 ms, a repaint due 20 ms after the start ends the wait at 20 ms,
// and one due after 80 ms ends it at 50. NotBefore is asked again each round because the UI thread
// may move it meanwhile. A kick ends the wait early.
void TSerialPort::Gather(const TGather& gather) {
    const auto start = TClock::now();
    const auto last = start + gather.AtMost;
    auto until = start + gather.AtLeast;
    while (true) {
        if (gather.NotBefore)
            until = std::max(until, gather.NotBefore());
        until = std::min(until, last);
        // Rounded up, so that the wait never ends early, to the microsecond: a
        // whole millisecond more would be a sixteenth of a frame.
        const auto left = std::chrono::ceil<std::chrono::microseconds>(until - TClock::now());
        if (left.count() <= 0 || FWaker.Wait(left))
            return;
    }
}

void TSerialPort::IdleWait(const TGather& gather) {
    if (FChanging.load() == 0) {
        std::unique_lock<std::mutex> guard(FHandleLock, std::try_to_lock);
        // The second look at FChanging catches a change announced between the first test and
        // taking the lock.
        if (guard.owns_lock() && FChanging.load() == 0) {
            // Done before the handle is loaded, so a successful reopen is waited on in this same
            // call.
            if (FLost && TClock::now() >= FNextRetry)
                RetryDevice();
            const TPortHandle handle = PortHandle.load(std::memory_order_relaxed);
            bool coming = false;
            if (FNetwork) {
                coming = (!gather.WaitForBytes && FNetwork->Linked()) ||
                         FNetwork->Wait(FWaker, kIdleWaitLimitMs);
                NetworkState();
            } else if (!gather.WaitForBytes && handle != kInvalidPort) {
                coming = true; // a busy line: gather from now on
            } else {
                std::uint32_t queued = 0;
                // While the device is away, wake for its next reopen.
                int limitMs = kIdleWaitLimitMs;
                if (FLost)
                    limitMs = static_cast<int>(
                        std::chrono::ceil<std::chrono::milliseconds>(FNextRetry - TClock::now())
                            .count());
                if (PortIdleWait(handle, FWaker, limitMs))
                    LoseDevice();
                else
                    coming = PortQueuedBytes(handle, queued) && queued > 0;
            }
            if (coming) {
                // Let more of them gather, without the lock.
                guard.unlock();
                Gather(gather);
            }
            if (guard.owns_lock())
                guard.unlock();
            Notify();
            return;
        }
    }
    // The UI thread is changing the port: step aside for it.
    PortIdleSleep();
}

} // namespace lumetra
