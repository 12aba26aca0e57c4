// The Win32 port list: the COM ports the registry names as present, with the
// friendly names that the device manager gives the devices of the Ports class.
#include "PortList.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <setupapi.h>

#include <map>
#include <string>

namespace lumetra {

namespace {

// The Ports device class (serial and parallel ports).
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::string Utf8(const wchar_t* text, std::size_t length) {
    if (length == 0)
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                          nullptr);
    return out;
}

// A REG_SZ as the registry hands it: maybe without its terminator, maybe with
// several. `bytes` is what the call reported.
std::string StringValue(const wchar_t* data, DWORD bytes) {
    std::size_t length = bytes / sizeof(wchar_t);
    for (std::size_t i = 0; i < length; ++i)
        if (data[i] == L'\0') {
            length = i;
            break;
        }
    return Utf8(data, length);
}

// The present COM ports by number, each with its driver's device name
// ("\Device\Serial0"): the values of HARDWARE\DEVICEMAP\SERIALCOMM.
std::map<int, std::string> PresentPorts() {
    std::map<int, std::string> present;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return present;
    for (DWORD index = 0; index < 4096; ++index) {
        wchar_t device[256];
        wchar_t data[128];
        DWORD deviceSize = 256, dataSize = sizeof data, type = 0;
        const LONG rc = ::RegEnumValueW(key, index, device, &deviceSize, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const std::string port = StringValue(data, dataSize);
        // "COMn" only; MergePortList checks the name again.
        if (port.size() > 3 && port.size() <= 7 && (port[0] & ~0x20) == 'C' &&
            (port[1] & ~0x20) == 'O' && (port[2] & ~0x20) == 'M') {
            int n = 0;
            bool digits = true;
            for (std::size_t i = 3; i < port.size(); ++i) {
                digits = digits && port[i] >= '0' && port[i] <= '9';
                n = n * 10 + (port[i] - '0');
            }
            if (digits && n > 0)
                present[n] = Utf8(device, deviceSize);
        }
    }
    ::RegCloseKey(key);
    return present;
}

// The present devices of the Ports class: each one's "PortName" (from its device
// key) and friendly name.
std::vector<TPortDevice> PortDevices() {
    std::vector<TPortDevice> devices;
    const HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return devices;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD index = 0; index < 4096 && ::SetupDiEnumDeviceInfo(set, index, &info); ++index) {
        TPortDevice device;
        const HKEY key =
            ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key != INVALID_HANDLE_VALUE) {
            wchar_t port[64];
            DWORD size = sizeof port, type = 0;
            if (::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port),
                                   &size) == ERROR_SUCCESS &&
                type == REG_SZ)
                device.Port = StringValue(port, size);
            ::RegCloseKey(key);
        }
        wchar_t name[256];
        DWORD type = 0, size = 0;
        if (::SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, &type,
                                                reinterpret_cast<BYTE*>(name), sizeof name,
                                                &size) &&
            type == REG_SZ)
            device.FriendlyName = StringValue(name, size);
        if (!device.Port.empty())
            devices.push_back(std::move(device));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return devices;
}

} // namespace

std::string FriendlyPortName(const std::string& byIdName) {
    return byIdName;
}

std::vector<TPortEntry> ListPorts(const std::string&) {
    return MergePortList(PresentPorts(), PortDevices());
}

} // namespace lumetra
