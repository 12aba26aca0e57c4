#include "SerialPort.h"

namespace lumetra {

std::unique_lock<std::mutex> TSerialPort::TakeHandleLock() {
    // Wake a reader that waits on the old handle, so that it lets go of the lock.
    ++FChanging;
    FWaker.Kick();
    std::unique_lock<std::mutex> guard(FHandleLock);
    --FChanging;
    return guard;
}

void TSerialPort::OpenPort() {
    ClosePort();
    bool configured = false;
    {
        const auto guard = TakeHandleLock();
        const TPortHandle handle = Opener(PortName);
        PortHandle.store(handle);
        if (handle != kInvalidPort && PortSetQueues(handle, FBuffer, 256)) {
            PortSetLine(handle, FBaud);
            PortPurge(handle);
            configured = true;
        }
    }
    if (!configured && OnMessage)
        OnMessage("Cannot open port " + PortName + ".");
}

void TSerialPort::IdleWait() {
    if (FChanging.load() == 0) {
        std::unique_lock<std::mutex> guard(FHandleLock, std::try_to_lock);
        if (guard.owns_lock() && FChanging.load() == 0) {
            PortIdleWait(PortHandle.load(std::memory_order_relaxed), FWaker);
            return;
        }
    }
    // The UI thread is changing the port: step aside for it.
    PortIdleSleep();
}

void TSerialPort::ClosePort() {
    const auto guard = TakeHandleLock();
    const TPortHandle handle = PortHandle.exchange(kInvalidPort);
    if (handle != kInvalidPort)
        PortClose(handle);
}

} // namespace lumetra
