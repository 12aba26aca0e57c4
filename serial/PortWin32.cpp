// Win32 backend of the port layer, over the communications API.
#include "PortLayer.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace lumetra {

namespace {
HANDLE Handle(TPortHandle port) {
    return reinterpret_cast<HANDLE>(port);
}

// "COM1", "com12", "COM256": a COM port by its bare name.
bool IsComName(const std::string& name) {
    if (name.size() < 4 || name.size() > 8)
        return false;
    for (std::size_t i = 0; i < 3; ++i)
        if ((name[i] & ~0x20) != "COM"[i])
            return false;
    for (std::size_t i = 3; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return name[3] != '0';
}

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                        static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          wide.data(), n);
    return wide;
}

// What CreateFile is given for a port name. A bare DOS name reaches only COM1 to
// COM9; the device namespace ("\\.\COM12") reaches every COM port, so every one
// goes through it. Other names (already "\\.\...", a device path) go unchanged.
std::string OpenName(const std::string& name) {
    return IsComName(name) ? "\\\\.\\" + name : name;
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

TPortHandle PortOpen(const std::string& name, TPortFault* fault) {
    TPortFault ignored;
    TPortFault& why = fault ? *fault : ignored;
    why = TPortFault::None;
    const std::wstring path = Wide(OpenName(name));
    if (path.empty()) {
        why = TPortFault::NotFound;
        return kInvalidPort;
    }
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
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
