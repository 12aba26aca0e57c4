// Win32 backend of the port layer, over the communications API.
#include "PortLayer.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace lumetra {

namespace {
HANDLE Handle(TPortHandle port) {
    return reinterpret_cast<HANDLE>(port);
}
} // namespace

TPortHandle PortOpen(const std::string& name) {
    // The name goes to the system unchanged: no "\\.\" prefix is added.
    const HANDLE h = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return kInvalidPort;
    return reinterpret_cast<TPortHandle>(h);
}

bool PortSetQueues(TPortHandle port, std::int32_t receiveBytes, std::int32_t transmitBytes) {
    return ::SetupComm(Handle(port), static_cast<DWORD>(receiveBytes),
                       static_cast<DWORD>(transmitBytes)) != 0;
}

void PortSetLine(TPortHandle port, std::int32_t baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(Handle(port), &dcb);
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    ::SetCommState(Handle(port), &dcb);
}

void PortPurge(TPortHandle port) {
    ::PurgeComm(Handle(port), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

bool PortQueuedBytes(TPortHandle port, std::uint32_t& count) {
    count = 0;
    if (port == kInvalidPort)
        return false;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(Handle(port), &errors, &status))
        return false;
    count = status.cbInQue;
    return true;
}

bool PortReadByte(TPortHandle port, std::uint8_t& byte, std::uint32_t& got) {
    DWORD read = 0;
    const BOOL ok = ::ReadFile(Handle(port), &byte, 1, &read, nullptr);
    got = read;
    return ok != 0;
}

bool PortWrite(TPortHandle port, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
        if (!::WriteFile(Handle(port), data, chunk, &written, nullptr))
            return false;
        data += written;
        size -= written;
    }
    return true;
}

void PortDrain(TPortHandle port) {
    ::FlushFileBuffers(Handle(port));
}

void PortClose(TPortHandle port) {
    if (port != kInvalidPort)
        ::CloseHandle(Handle(port));
}

void PortIdleSleep() {
    ::Sleep(1);
}

TPortWaker::TPortWaker() = default;
TPortWaker::~TPortWaker() = default;
bool TPortWaker::Kick() {
    return false;
}
void TPortWaker::Drain() {}

void PortIdleWait(TPortHandle, TPortWaker&) {
    ::Sleep(1);
}

} // namespace lumetra
