// The POSIX port list: names from the device folder, never opened.
#include "PortList.h"

#include "PortLayer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// Entries of `folder` whose names start with `prefix`, ordered by the number that
// follows it (ttyUSB2 before ttyUSB10).
std::vector<std::string> Numbered(const fs::path& folder, const std::string& prefix) {
    // The number travels with the path, so the sort can go by value instead of by text.
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A name that is the bare prefix is skipped too, so the digits below are never empty when
        // std::stol gets them.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        // At most six digits pass, which keeps std::stol from overflowing and throwing.
        if (!std::all_of(digits.begin(), digits.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; }) ||
            digits.size() > 6)
            continue;
        found.emplace_back(std::stol(digits), it->path().string());
    }
    // Pairs compare by number first: 2 comes before 10, where the paths as text would put ttyUSB10
    // ahead of ttyUSB2.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(f.second));
    return paths;
}

std::string Resolved(const fs::path& link) {
    // A link that leads nowhere gives an empty string instead of an exception; ListPorts then
    // shows the entry without a device name.
    std::error_code ec;
    const fs::path target = fs::canonical(link, ec);
    return ec ? std::string() : target.string();
}

} // namespace

std::string FriendlyPortName(const std::string& byIdName) {
    std::string name = byIdName;
    for (const char* bus : {"usb-", "pci-", "platform-"})
        if (name.rfind(bus, 0) == 0) {
            name.erase(0, std::char_traits<char>::length(bus));
            break;
        }
    // The interface and port suffixes say nothing to a user.
    for (const char* tail : {"-port", "-if"}) {
        // The port suffix must go first: in "X-if00-port0" the text after "-if" is "00-port0", not
        // all digits, so "-if" is only cut once "-port0" is gone.
        const std::size_t at = name.rfind(tail);
        if (at != std::string::npos && at > 0 &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at + std::strlen(tail)),
                        name.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
            name.erase(at);
    }
    std::replace(name.begin(), name.end(), '_', ' ');
    // A name that was nothing but a bus prefix would end up empty, so it is shown unchanged.
    return name.empty() ? byIdName : name;
}

std::vector<TPortEntry> ListPorts(const std::string& deviceFolder) {
    std::vector<TPortEntry> ports;
    for (int i = 1; i <= 9; ++i) {
        const std::string com = "COM" + std::to_string(i);
        ports.push_back({com, com, PortDevicePath(com, deviceFolder)});
    }
    const fs::path folder(deviceFolder);
    std::vector<std::string> byId;
    std::error_code ec;
    for (fs::directory_iterator it(folder / "serial" / "by-id", ec), end; !ec && it != end;
         it.increment(ec))
        byId.push_back(it->path().string());
    // Directory order is unspecified; sorting keeps the list the same each time it opens.
    std::sort(byId.begin(), byId.end());
    for (const std::string& link : byId) {
        const std::string device = Resolved(link);
        std::string text = FriendlyPortName(fs::path(link).filename().string());
        if (!device.empty())
            text += " (" + fs::path(device).filename().string() + ")";
        // Name keeps the link, not the device it leads to now, so a stored choice still finds the
        // adapter under another ttyUSB number.
        ports.push_back({link, text, device});
    }
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (const std::string& path : Numbered(folder, prefix))
            ports.push_back({path, path, path});
    return ports;
}

} // namespace lumetra
