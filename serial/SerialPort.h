// The serial port connection: which port the emulator listens on, its handle, and
// the connection state the user sees.
//
// OpenPort and ClosePort run on the UI thread. The reader thread polls through
// ReadBytes, which holds the handle lock for one status query plus one read, so a
// handle is never used after it has been closed. While the UI thread serves the
// reader's hand-over it may fetch what came since with ReadQueuedNow, under the
// same lock.
//
// Reconnect: when the device goes away (hang-up, EIO, a read of nothing from a
// port that said bytes were waiting; on Win32 a failing status query), the reader's
// own poll notices it, closes the handle and the port goes to "waiting". From then
// on the reader's idle wait tries to reopen the same device with the same settings
// every kRetryMs, quietly; when it opens, bytes flow again. Nothing else changes:
// no message, no restart. A port the user picks that fails to open is not retried.
// Only the same device is reopened (PortNodeKind): a name that is a link is
// followed anew on every try; a node whose adapter the system names
// (PortDeviceIdentity) is reopened only while that adapter is behind it again, and
// until then the status says another device is there; any other pseudo-terminal
// is not reopened at all (the port goes to "ended"); any other node is reopened.
//
// A port name of a network form (NetworkAddress.h: tcp-listen://, tcp://,
// rfc2217://, udp://) opens a TNetworkPort instead of a device, and every call
// here goes on to it under the same handle lock: the reader cannot tell the two
// apart. A server that goes away is waited for and reconnected every kRetryMs,
// as an unplugged adapter is.
//
// OnMessage runs on the UI thread only (inside OpenPort). A failure found later on
// the reader thread (a host name that does not resolve) is kept for the UI thread
// to fetch with TakeLateMessage when it hears of the state change. OnStatus runs on
// whichever thread changed the state, never with a lock held; it must not block
// (the window posts the change to its event loop). Neither lock is ever held
// while a message is shown or a byte is handed over.
#pragma once

#include "NetworkPort.h"
#include "PortLayer.h"
#include "PortStatus.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lumetra {

class TSerialPort {
  public:
    // Shows a message modally (the window's message box).
    using TMessage = std::function<void(const std::string&)>;
    using TStatusChange = std::function<void()>;
    static constexpr int kRetryMs = 500;

    TSerialPort() = default;
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;
    ~TSerialPort() {
        OnStatus = nullptr;
        ClosePort();
    }

    // (Re)opens PortName: sizes its queues to FBuffer and 256 bytes, sets FBaud and
    // 8N1, purges it. On failure shows "Cannot open port <name>." with the reason
    // below it; PortHandle keeps what the open returned (an open but unconfigured
    // handle when only the queues failed). A rate the device refuses is shown too;
    // the port stays open at its old speed.
    void OpenPort();
    void ClosePort();

    TPortHandle Handle() const { return PortHandle.load(); }
    TPortStatus Status() const;
    // UI thread: the "Cannot open port" text of a failure found since OpenPort
    // returned, once; empty when there is none.
    std::string TakeLateMessage();

    // Reader side: one poll, as XInterface makes it. Asks for the queued-byte count
    // (`queued`) and, when bytes wait, reads up to `size` of them in one call (never
    // more than the count says are there). True when the read call succeeded;
    // false when nothing waits or anything failed. Notices a device that has gone.
    bool ReadBytes(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
                   std::uint32_t& queued);

    // The bytes a device's queue holds at this moment, up to `size`, in one read that
    // never waits; true when it brought any. For the UI thread while it serves a
    // hand-over (the reader reads nothing then), so that the bytes that came since
    // the reader's read go in the same repaint. It leaves every failure, and a
    // device that has gone (its handle is closed), to the reader's next
    // ReadBytes, and never waits for the handle lock: while the reader holds it,
    // it brings nothing. A network port brings nothing either, as its read may
    // answer the peer and so wait for room to send.
    bool ReadQueuedNow(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got);

    // How long bytes may gather in the driver's queue before the reader fetches
    // them as one burst: at least `AtLeast`, and on until `NotBefore()` if that is
    // later (asked again after each wait, as it may move on meanwhile), but never
    // longer than `AtMost` in all. With `WaitForBytes` the wait starts only once
    // bytes are there; without it (the line is busy: more are on their way) it
    // starts at once.
    struct TGather {
        bool WaitForBytes = true;
        std::chrono::milliseconds AtLeast{0};
        std::function<std::chrono::steady_clock::time_point()> NotBefore;
        std::chrono::milliseconds AtMost{0};
    };
    // Reader side: the pause after an empty poll; returns early when bytes arrive,
    // the port changes or Kick() is called, and then lets them gather as `gather`
    // says (a port change or Kick() cuts that short too). While the device is away,
    // this is where it is reopened.
    void IdleWait(const TGather& gather);
    // Cuts a pending IdleWait short.
    void Kick() { FWaker.Kick(); }

    std::string PortName = "COM1";
    std::int32_t FBaud = 9600;
    std::int32_t FBuffer = 4096;
    // For a listening network port: how long senders wait for their turn and may
    // stay quiet while another waits (NetworkPort.h). Read at OpenPort.
    TSenderLimits FSenderLimits;
    // Where "COM1".."COM9" lead on POSIX (ttyS0..ttyS8 in this folder). Tests point
    // it at a folder of their own, so that no test opens the machine's serial ports.
    std::string DeviceFolder = "/dev";
    // The system's device tree, where adapters are told apart; tests give their own.
    std::string SystemFolder = "/sys";
    TMessage OnMessage;
    TStatusChange OnStatus;

  private:
    using TClock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> TakeHandleLock(); // UI side
    // With the handle lock held: open FDevice and configure it; false when it did
    // not open. `purge` discards what waited (a fresh pick, not a reconnect).
    bool OpenDevice(bool purge, TPortFault& fault, bool& baudTaken);
    void Gather(const TGather& gather); // no lock held
    void LoseDevice();                  // handle lock held: the device went away
    void RetryDevice();                 // handle lock held: try to get it back
    void SetStatus(const TPortStatus& status);
    void Notify();
    void OpenNetwork();  // OpenPort for a network form
    void NetworkState(); // handle lock held: the status from the network port

    std::unique_ptr<TNetworkPort> FNetwork; // guarded by FHandleLock
    std::uint64_t FNetworkSeen = 0;         // its Changes() the status was last made at

    std::atomic<TPortHandle> PortHandle{kInvalidPort};
    std::mutex FHandleLock;
    TWakeupPipe FWaker;
    std::atomic<int> FChanging{0}; // OpenPort/ClosePort wants the handle lock
    // Guarded by FHandleLock: what was opened, for the reopen after an unplug.
    std::string FOpenName, FDevice;
    TPortNodeKind FNodeKind = TPortNodeKind::Node;
    std::string FIdentity; // of the adapter first opened; empty: the system does not say
    std::string FDeviceFolder, FSystemFolder;
    std::int32_t FOpenBaud = 0, FOpenBuffer = 0;
    bool FLost = false;
    TClock::time_point FNextRetry{};
    std::atomic<bool> FStatusChanged{false}; // to be notified once the lock is let go

    mutable std::mutex FStatusLock;
    TPortStatus FStatus;
    std::string FLateMessage; // guarded by FStatusLock
};

} // namespace lumetra
