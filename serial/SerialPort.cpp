#include "SerialPort.h"

namespace lumetra {

void TSerialPort::OpenPort() {
    ClosePort();
    bool configured = false;
    {
        std::lock_guard<std::mutex> guard(FHandleLock);
        const TPortHandle handle = PortOpen(PortName);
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

void TSerialPort::ClosePort() {
    std::lock_guard<std::mutex> guard(FHandleLock);
    const TPortHandle handle = PortHandle.exchange(kInvalidPort);
    if (handle != kInvalidPort)
        PortClose(handle);
}

} // namespace lumetra
