// What stands behind a port name, one kind each: TDevicePort (DevicePort.h), a
// serial device, and TNetworkPort (NetworkPort.h), a network form. MakePortLine
// is the one place that tells them apart, by the name alone; TSerialPort opens
// whichever it makes and forwards the reader's calls to it, so adding an input
// form is one class and one row here.
//
// Threads and ownership: TSerialPort owns the line it made, and calls it only
// with its handle lock held, so a line is never used by two threads at once and
// needs no lock of its own. Open and the destructor (the close) run on the UI
// thread; Read and Idle on the reader thread; ReadNow on the UI thread while it
// serves a hand-over. A line reports what it is doing into the TPortReport it was
// made with (owned by the TSerialPort, which outlives it); it never shows a
// message itself and never calls anyone back.
#pragma once

#include "PortLayer.h"
#include "PortSettings.h"
#include "PortStatus.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace lumetra {

// How often a device that went away, or a server that is not there, is tried again.
constexpr int kPortRetryMs = 500;

// The state a port shows, written by its line on either thread and read by the
// UI thread at any time; it has a lock of its own, which is never held while
// anything else is done.
class TPortReport {
  public:
    TPortStatus Status() const;
    // A status that differs from the last one is a change (TakeChanged).
    void SetStatus(const TPortStatus& status);
    // A failure found after the open returned (a host that does not resolve): the
    // "Cannot open port" text, for the UI thread to fetch once.
    void SetLateMessage(std::string text);
    std::string TakeLateMessage();
    // True once after the status changed.
    bool TakeChanged() {
        return FChanged.load(std::memory_order_relaxed) && FChanged.exchange(false);
    }

  private:
    mutable std::mutex FLock;
    TPortStatus FStatus;
    std::string FLateMessage; // guarded by FLock
    std::atomic<bool> FChanged{false};
};

class TPortLine {
  public:
    virtual ~TPortLine() = default; // closes whatever it opened

    // Opens it and reports its first state. The text of the message box to show
    // (once the handle lock is let go), empty when there is none.
    virtual std::string Open() = 0;

    // TInputPort::ReadBytes.
    virtual bool Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
                      std::uint32_t& queued) = 0;
    // TInputPort::ReadQueuedNow, the lock already taken.
    virtual bool ReadNow(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got) = 0;
    // The first half of TInputPort::IdleWait: waits on the line and `waker` for
    // bytes, up to kIdleWaitLimitMs, making whatever progress the line needs
    // meanwhile (a reopen, a connect, a sender's turn). True when bytes are there or,
    // without `waitForBytes` (the line is busy), on their way: the caller then lets
    // them gather, without the lock.
    virtual bool Idle(TWakeupPipe& waker, bool waitForBytes) = 0;

    // The device's handle (PortHandle), kInvalidPort when none is open or the
    // line has none.
    virtual TPortHandle Handle() const { return kInvalidPort; }
};

// What a port name opens: a network form by its prefix, in any case (a bad
// address after it still makes it that form, which then fails to open with the
// reason); every other name, the empty one too, a serial device.
enum class TPortKind { Device, Listen, Connect, Telnet, Datagram };
TPortKind PortKindOf(const std::string& name);

// The line for `settings.Name`, not yet opened; it reports into `report`.
std::unique_ptr<TPortLine> MakePortLine(const TPortSettings& settings, TPortReport& report);

} // namespace lumetra
