// Win32 backend of the port layer, over the communications API.
#include "PortLayer.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace lumetra {

namespace {
// PortOpen makes the opposite cast; the other calls come through here to get the system's handle
// back.
HANDLE Handle(TPortHandle port) {
    return reinterpret_cast<HANDLE>(port);
}
} // namespace

std::string PortDevicePath(const std::string& name, const std::string&) {
    return name;
}

std::string PortResolvedDevice(const std::string& path) {
    return path;
}

// The name is not examined here; PortOpen finds out whether a serial line is behind it.
TPortNodeKind PortNodeKind(const std::string&) {
    return TPortNodeKind::Node;
}

// The answer is the same for every device, so it cannot tell two adapters apart.
std::string PortDeviceIdentity(const std::string&, const std::string&, const std::string&) {
    return {};
}

const char* PortPermissionAdvice() {
    return "You are not allowed to use this device.";
}

// A share mode of 0 makes the port exclusive while it is open. Without the overlapped flag, reads
// and writes on the handle are synchronous.
TPortHandle PortOpen(const std::string& name, TPortFault* fault) {
    TPortFault ignored;
    // `fault` may be null; the reference then leads to a local, so the code below can write the
    // reason without testing again.
    TPortFault& why = fault ? *fault : ignored;
    why = TPortFault::None;
    // The name goes to the system unchanged: no "\\.\" prefix is added.
    const HANDLE h = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Read straight after the failure, before another system call can replace the error code.
        switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            why = TPortFault::NotFound;
            break;
        case ERROR_ACCESS_DENIED: // what a serial port that another program holds answers
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            why = TPortFault::Busy;
            break;
        default:
            why = TPortFault::Other;
        }
        return kInvalidPort;
    }
    // A file or a device that is no serial line has no communications state.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (::GetFileType(h) != FILE_TYPE_CHAR || !::GetCommState(h, &dcb)) {
        ::CloseHandle(h);
        // The handle is closed before this return, because a caller that gets kInvalidPort has
        // nothing left to close.
        why = TPortFault::NotSerial;
        return kInvalidPort;
    }
    return reinterpret_cast<TPortHandle>(h);
}

bool PortSetQueues(TPortHandle port, std::int32_t receiveBytes, std::int32_t transmitBytes) {
    return ::SetupComm(Handle(port), static_cast<DWORD>(receiveBytes),
                       static_cast<DWORD>(transmitBytes)) != 0;
}

bool PortSetLine(TPortHandle port, std::int32_t baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(Handle(port), &dcb);
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!::SetCommState(Handle(port), &dcb))
        return false; // the driver refused the rate (or the format)
    // A driver can accept the call and still set another rate, so the result is read back. The
    // match must be exact, unlike the 2% LinuxSetSpeed allows: 250000 asked and 249600 reported
    // gives false.
    DCB now{};
    now.DCBlength = sizeof now;
    return ::GetCommState(Handle(port), &now) && now.BaudRate == static_cast<DWORD>(baud);
}

// Drops what is unread and unsent in the driver's queues and aborts reads and writes under way;
// PortDrain is the call that lets output finish.
void PortPurge(TPortHandle port) {
    ::PurgeComm(Handle(port), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

bool PortQueuedBytes(TPortHandle port, std::uint32_t& count) {
    // Cleared first, so that the caller finds 0 after any failure.
    count = 0;
    if (port == kInvalidPort)
        return false;
    // ClearCommError also resets the line's error flags; they are fetched here only because the
    // call returns them, and are then dropped.
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(Handle(port), &errors, &status))
        return false;
    count = status.cbInQue;
    return true;
}

// A read that times out succeeds with no bytes, so `byte` holds a new value only when `got` is 1.
bool PortReadByte(TPortHandle port, std::uint8_t& byte, std::uint32_t& got) {
    DWORD read = 0;
    const BOOL ok = ::ReadFile(Handle(port), &byte, 1, &read, nullptr);
    got = read;
    return ok != 0;
}

bool PortReadBytes(TPortHandle port, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got) {
    DWORD read = 0;
    const BOOL ok = ::ReadFile(Handle(port), buffer, size, &read, nullptr);
    got = read;
    return ok != 0;
}

bool PortWrite(TPortHandle port, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        // Large blocks go out in pieces: 150000 bytes become 65536, 65536 and 18928 if each write
        // is taken whole.
        const DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
        if (!::WriteFile(Handle(port), data, chunk, &written, nullptr))
            return false;
        // Advances by what was really written, so a short write continues at the first byte not
        // yet taken.
        data += written;
        size -= written;
    }
    return true;
}

void PortDrain(TPortHandle port) {
    ::FlushFileBuffers(Handle(port));
}

bool PortLost(TPortHandle port) {
    // A port that was never opened is not a lost one.
    if (port == kInvalidPort)
        return false;
    // A live port answers the status query; one whose device was removed fails it
    // (access denied, bad command, device removed) until it is closed.
    DWORD errors = 0;
    COMSTAT status{};
    return !::ClearCommError(Handle(port), &errors, &status);
}

void PortClose(TPortHandle port) {
    if (port != kInvalidPort)
        ::CloseHandle(Handle(port));
}

void PortIdleSleep() {
    ::Sleep(1);
}

// Neither the port, the pipe nor the time limit is looked at, so a wake-up cannot shorten the
// sleep. The caller learns of new bytes by polling again.
bool PortIdleWait(TPortHandle, TWakeupPipe&, int) {
    ::Sleep(1);
    return false;
}

} // namespace lumetra
