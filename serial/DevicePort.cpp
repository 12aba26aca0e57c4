/*
 * Keeps one device handle, the lost flag and the reported status in step with each other. Open
 * makes the first attempt; Read and Idle notice a loss and call LoseDevice, which closes the
 * handle and either schedules retries or ends the port. RetryDevice runs only from Idle, so a lost
 * device comes back only while the reader keeps calling it.
 */
#include "DevicePort.h"

#include <algorithm>

namespace lumetra {

TDevicePort::TDevicePort(const TPortSettings& settings, TPortReport& report)
    : FReport(report), FOpenName(settings.Name),
      FDevice(settings.Name.empty() ? std::string()
                                    : PortDevicePath(settings.Name, settings.DeviceFolder)),
      FDeviceFolder(settings.DeviceFolder), FSystemFolder(settings.SystemFolder),
      FOpenBaud(settings.Baud), FOpenBuffer(settings.Buffer) {}

TDevicePort::~TDevicePort() {
    const TPortHandle handle = PortHandle.exchange(kInvalidPort);
    if (handle != kInvalidPort)
        PortClose(handle);
}

bool TDevicePort::OpenDevice(bool purge, TPortFault& fault, bool& baudTaken) {
    baudTaken = true;
    const TPortHandle handle = PortOpen(FDevice, &fault);
    // Stored even when the setup below fails: Open leaves such a handle in place for the
    // destructor, while RetryDevice takes it out and closes it.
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

std::string TDevicePort::Open() {
    TPortFault fault = TPortFault::None;
    bool baudTaken = true;
    FNodeKind = PortNodeKind(FDevice);
    const bool configured = OpenDevice(true, fault, baudTaken);
    // A link gets no identity, so RetryDevice skips its adapter check and opens whatever the link
    // points at by then.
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
    FReport.SetStatus(status);
    if (!configured)
        return PortOpenMessage(FOpenName, fault);
    if (!baudTaken)
        return PortBaudMessage(FOpenName, FOpenBaud);
    return {};
}

void TDevicePort::LoseDevice() {
    // The exchange empties PortHandle before the close, so a Handle() call made after the close
    // cannot return the old value.
    const TPortHandle handle = PortHandle.exchange(kInvalidPort);
    if (handle != kInvalidPort)
        PortClose(handle);
    TPortStatus status = FReport.Status();
    // The next pseudo-terminal under this number is someone else's; a node whose
    // adapter the system names is reopened for that adapter alone.
    FLost = FNodeKind != TPortNodeKind::PseudoTerminal || !FIdentity.empty();
    FNextRetry = TClock::now() + std::chrono::milliseconds(kPortRetryMs);
    status.State = FLost ? TPortState::Waiting : TPortState::Ended;
    FReport.SetStatus(status);
}

void TDevicePort::RetryDevice() {
    // Set before any attempt, so the early returns below also leave a full kPortRetryMs before the
    // next try.
    FNextRetry = TClock::now() + std::chrono::milliseconds(kPortRetryMs);
    if (!FIdentity.empty()) {
        // Another adapter under the same node name is not ours to take.
        const std::string there = PortDeviceIdentity(FDevice, FDeviceFolder, FSystemFolder);
        if (there != FIdentity) {
            TPortStatus status = FReport.Status();
            status.OtherDevice = !there.empty();
            FReport.SetStatus(status);
            return;
        }
    }
    TPortFault fault = TPortFault::None;
    bool baudTaken = true;
    // What the device sent since it came back is print data: no purge.
    if (!OpenDevice(false, fault, baudTaken)) {
        // A handle whose queues failed is still in PortHandle; left there, the next OpenDevice
        // would overwrite it unclosed. FLost stays true, so Idle tries again.
        const TPortHandle half = PortHandle.exchange(kInvalidPort);
        if (half != kInvalidPort)
            PortClose(half);
        return;
    }
    FLost = false;
    TPortStatus status = FReport.Status();
    status.State = TPortState::Connected;
    status.OtherDevice = false;
    status.Device = PortResolvedDevice(FDevice);
    status.BaudRefused = !baudTaken;
    status.Fault = TPortFault::None;
    FReport.SetStatus(status);
}

bool TDevicePort::Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
                       std::uint32_t& queued) {
    const TPortHandle handle = PortHandle.load(std::memory_order_relaxed);
    if (!PortQueuedBytes(handle, queued)) {
        if (PortLost(handle))
            LoseDevice();
        return false;
    }
    if (queued == 0)
        return false;
    const bool ok = PortReadBytes(handle, buffer, std::min(size, queued), got);
    // A read that succeeds but brings nothing can also mean a hang-up; PortLost decides, and the
    // result is still `ok`.
    if ((!ok || got == 0) && PortLost(handle))
        LoseDevice();
    return ok;
}

bool TDevicePort::ReadNow(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got) {
    const TPortHandle handle = PortHandle.load(std::memory_order_relaxed);
    std::uint32_t queued = 0;
    if (handle == kInvalidPort || !PortQueuedBytes(handle, queued) || queued == 0)
        return false;
    return PortReadBytes(handle, buffer, std::min(size, queued), got) && got > 0;
}

bool TDevicePort::Idle(TWakeupPipe& waker, bool waitForBytes) {
    // Done before the handle is loaded, so a device that has just come back is waited on in this
    // same call.
    if (FLost && TClock::now() >= FNextRetry)
        RetryDevice();
    const TPortHandle handle = PortHandle.load(std::memory_order_relaxed);
    if (!waitForBytes && handle != kInvalidPort)
        return true; // a busy line: gather from now on
    // While the device is away, wake for its next reopen.
    int limitMs = kIdleWaitLimitMs;
    // Rounded up: with 0.4 ms left the limit is 1 ms, not 0, so the wait is not set to end just
    // short of FNextRetry.
    if (FLost)
        limitMs = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(FNextRetry - TClock::now()).count());
    if (PortIdleWait(handle, waker, limitMs)) {
        LoseDevice();
        return false;
    }
    // The wait can also end through the waker or the limit, so only a fresh look at the queue
    // tells whether bytes came.
    std::uint32_t queued = 0;
    return PortQueuedBytes(handle, queued) && queued > 0;
}

} // namespace lumetra
