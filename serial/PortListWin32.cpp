// The Win32 port list: the COM ports the registry names as present.
#include "PortList.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace lumetra {

namespace {

// "COM12" -> 12; anything else -> 0.
int ComNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 7)
        return 0;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return 0;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// The present COM ports by number, each with its driver's device name
// ("\Device\Serial0"): the values of HARDWARE\DEVICEMAP\SERIALCOMM.
std::map<int, std::string> PresentPorts() {
    std::map<int, std::string> present;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return present;
    for (DWORD index = 0;; ++index) {
        char device[256];
        BYTE data[256];
        DWORD deviceSize = sizeof device, dataSize = sizeof data - 1, type = 0;
        const LONG rc =
            ::RegEnumValueA(key, index, device, &deviceSize, nullptr, &type, data, &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataSize] = 0;
        std::string port(reinterpret_cast<const char*>(data));
        while (!port.empty() && port.back() == '\0')
            port.pop_back();
        if (const int n = ComNumber(port))
            present[n] = device;
    }
    ::RegCloseKey(key);
    return present;
}

} // namespace

std::string FriendlyPortName(const std::string& byIdName) {
    return byIdName;
}

std::vector<TPortEntry> ListPorts(const std::string&) {
    const std::map<int, std::string> present = PresentPorts();
    std::vector<TPortEntry> ports;
    for (int i = 1; i <= 9; ++i) {
        const std::string com = "COM" + std::to_string(i);
        const auto found = present.find(i);
        ports.push_back({com, com, found != present.end() ? found->second : std::string()});
    }
    for (const auto& [n, device] : present) {
        if (n >= 1 && n <= 9)
            continue;
        const std::string com = "COM" + std::to_string(n);
        // Only COM1..COM9 open by their bare name; the others need the device prefix.
        ports.push_back({"\\\\.\\" + com, com, device});
    }
    return ports;
}

} // namespace lumetra
