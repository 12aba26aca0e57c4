#include "SerialPort.h"

namespace lumetra {

void TSerialPort::OpenPort() {
    ClosePort();
    bool configured = false;
    {
        ++FChanging;
        FWaker.Kick();
        std::lock_guard<std::mutex> guard(FHandleLock);
        --FChanging;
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
    // Wake a reader that waits on the old handle, so it lets go of the lock.
    ++FChanging;
    FWaker.Kick();
    std::lock_guard<std::mutex> guard(FHandleLock);
    --FChanging;
    const TPortHandle handle = PortHandle.exchange(kInvalidPort);
    if (handle != kInvalidPort)
        PortClose(handle);
}

} // namespace lumetra
