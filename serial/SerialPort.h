// The port connection: which port the emulator listens on (PortName, with the
// settings it is opened with), the state the user sees, and the reader's way in.
// What stands behind the name, a serial device (DevicePort.h) or a network input
// (NetworkPort.h), is made by MakePortLine (PortLine.h) when the port opens; this
// class never looks at its kind, and the reader, which reads through TInputPort,
// cannot tell them apart.
//
// Who calls what, on which thread:
//   - The UI thread (the printer core; a test) sets the handlers, opens and
//     closes the port, and reads its name, settings, handle and status.
//     OpenPort and ClosePort take the handle lock: they kick a reader out of its
//     idle wait first, and it steps aside for them.
//   - The reader thread (XInterface) calls ReadBytes and IdleWait. ReadBytes
//     holds the handle lock for one status query plus one read, so a handle is
//     never used after it has been closed; IdleWait holds it while it waits on
//     the line, never while the bytes gather. Reconnecting a device that went
//     away, and a network input's connects and senders, happen on this thread.
//   - While the UI thread serves the reader's hand-over it may fetch what came
//     since with ReadQueuedNow, which only tries the same lock.
//
// The message handler runs on the UI thread only (inside OpenPort). A failure
// found later on the reader thread (a host name that does not resolve) is kept
// for the UI thread to fetch with TakeLateMessage when it hears of the state
// change. The status handler runs on whichever thread changed the state, never
// with a lock held; it must not block (the core rings a doorbell on the UI
// thread's event loop). Neither lock is ever held while a message is shown or a
// byte is handed over.
//
// Ownership: the port owns the line it opened, until ClosePort or the next
// OpenPort; the handlers are set before a reader starts and cleared only after
// it has ended.
#pragma once

#include "InputPort.h"
#include "PortLine.h"
#include "PortSettings.h"
#include "PortStatus.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lumetra {

class TSerialPort final : public TInputPort {
  public:
    // Shows a message modally (the window's message box).
    using TMessage = std::function<void(const std::string&)>;
    using TStatusChange = std::function<void()>;

    TSerialPort() = default;
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;
    ~TSerialPort() override {
        FOnStatus = nullptr;
        ClosePort();
    }

    void SetMessageHandler(TMessage onMessage) { FOnMessage = std::move(onMessage); }
    void SetStatusHandler(TStatusChange onStatus) { FOnStatus = std::move(onStatus); }

    // The settings the next OpenPort() opens; the port open now is not touched.
    void SetSettings(const TPortSettings& settings) { FSettings = settings; }
    const TPortSettings& Settings() const { return FSettings; }
    const std::string& PortName() const { return FSettings.Name; }

    // Closes the port open now, then opens the one `settings` names, and they
    // become the port's settings. A failure is told to the message handler
    // ("Cannot open port <name>." and the reason; a device also tells a rate it
    // refused, DevicePort.h) and leaves the port failed: it is not tried again.
    void OpenPort(const TPortSettings& settings);
    // The same with the settings the port has.
    void OpenPort();
    void ClosePort();

    // The open device's handle (PortHandle), kInvalidPort when none is: no port
    // is open, or a network input is. UI thread.
    TPortHandle Handle() const;
    TPortStatus Status() const override { return FReport.Status(); }
    // UI thread: the "Cannot open port" text of a failure found since OpenPort
    // returned, once; empty when there is none.
    std::string TakeLateMessage() { return FReport.TakeLateMessage(); }

    // The reader's calls (InputPort.h). ReadQueuedNow never waits for the handle
    // lock: while the reader holds it, it brings nothing. IdleWait is where a
    // device that went away is reopened.
    bool ReadBytes(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
                   std::uint32_t& queued) override;
    bool ReadQueuedNow(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got) override;
    void IdleWait(const TGather& gather) override;
    void Kick() override { FWaker.Kick(); }

  private:
    using TClock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> TakeHandleLock(); // UI side
    void Gather(const TGather& gather);            // no lock held
    void Notify();

    TPortSettings FSettings; // UI thread
    TMessage FOnMessage;
    TStatusChange FOnStatus;
    TPortReport FReport; // before FLine, which reports into it
    std::mutex FHandleLock;
    std::unique_ptr<TPortLine> FLine; // guarded by FHandleLock; replaced on the UI thread
    TWakeupPipe FWaker;
    std::atomic<int> FChanging{0}; // OpenPort/ClosePort wants the handle lock
};

} // namespace lumetra
