// The Win32 port list from the system's answers; standard C++ only, so that it
// can be tried anywhere with recorded answers.
#include "PortList.h"

#include <cctype>

namespace lumetra {

namespace {

// "COM12" (any case) -> 12; anything else -> 0.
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

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

std::vector<TPortEntry> MergePortList(const std::map<int, std::string>& present,
                                      const std::vector<TPortDevice>& devices) {
    std::map<int, std::string> friendly;
    for (const TPortDevice& device : devices)
        if (const int n = ComNumber(device.Port); n > 0 && !device.FriendlyName.empty())
            friendly.emplace(n, device.FriendlyName); // the first of two claims wins
    std::map<int, bool> listed;                       // every port of either source, by number
    for (const auto& entry : present)
        if (entry.first > 0)
            listed[entry.first] = true;
    for (const TPortDevice& device : devices)
        if (const int n = ComNumber(device.Port); n > 0)
            listed[n] = true;
    for (int n = 1; n <= 9; ++n)
        listed[n] = true;

    std::vector<TPortEntry> ports;
    for (const auto& entry : listed) {
        const int n = entry.first;
        TPortEntry port;
        port.Name = "COM" + std::to_string(n);
        port.Text = port.Name;
        if (const auto name = friendly.find(n); name != friendly.end()) {
            port.Text = name->second;
            if (!EndsWith(port.Text, "(" + port.Name + ")"))
                port.Text += " (" + port.Name + ")";
        }
        if (const auto device = present.find(n); device != present.end())
            port.Device = device->second;
        ports.push_back(std::move(port));
    }
    return ports;
}

} // namespace lumetra
