// The serial port connection: which port the emulator listens on and its handle.
//
// OpenPort and ClosePort run on the UI thread. The reader thread polls through
// WithHandle, which holds the handle lock for one status query plus one read, so
// a handle is never used after ClosePort has closed it. The lock is never held
// while a message is shown or a byte is handed over.
#pragma once

#include "PortLayer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace lumetra {

class TSerialPort {
  public:
    // Shows "Cannot open port <name>." modally (the window's message box).
    using TMessage = std::function<void(const std::string&)>;

    TSerialPort() = default;
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;
    ~TSerialPort() { ClosePort(); }

    // (Re)opens PortName: sizes its queues to FBuffer and 256 bytes, sets FBaud and
    // 8N1, purges it. On failure the message is shown; PortHandle keeps what the
    // open returned (an open but unconfigured handle when only the queues failed).
    void OpenPort();
    void ClosePort();

    TPortHandle Handle() const { return PortHandle.load(); }

    // Reader side: runs fn(handle) under the handle lock.
    template <typename F> auto WithHandle(F&& fn) {
        std::lock_guard<std::mutex> guard(FHandleLock);
        return fn(PortHandle.load(std::memory_order_relaxed));
    }

    // Reader side: the pause after an empty poll; returns early when bytes arrive,
    // the port changes or Kick() is called.
    void IdleWait();
    // Cuts a pending IdleWait short.
    void Kick() { FWaker.Kick(); }

    // How every TSerialPort opens a device by name: PortOpen, unless a test
    // redirects it (so that no test ever opens the machine's own serial ports).
    using TOpener = TPortHandle (*)(const std::string& name);
    static inline TOpener Opener = PortOpen;

    std::string PortName = "COM1";
    std::int32_t FBaud = 9600;
    std::int32_t FBuffer = 4096;
    TMessage OnMessage;

  private:
    std::unique_lock<std::mutex> TakeHandleLock(); // UI side

    std::atomic<TPortHandle> PortHandle{kInvalidPort};
    std::mutex FHandleLock;
    TPortWaker FWaker;
    std::atomic<int> FChanging{0}; // OpenPort/ClosePort wants the handle lock
};

} // namespace lumetra
