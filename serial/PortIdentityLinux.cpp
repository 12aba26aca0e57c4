// Which device is under a port's name, on Linux: devpts for pseudo-terminals,
// sysfs and the by-id links for USB adapters.
#include "PortLayer.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace lumetra {

namespace {

constexpr long kDevptsMagic = 0x1cd1; // DEVPTS_SUPER_MAGIC

// The first line of a small sysfs file; empty when there is none.
std::string ReadLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line.substr(0, 256);
}

} // namespace

TPortNodeKind PortNodeKind(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return TPortNodeKind::Link;
    struct statfs fs {};
    if (::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
        ::statfs(path.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kDevptsMagic)
        return TPortNodeKind::PseudoTerminal;
    return TPortNodeKind::Node;
}

std::string PortDeviceIdentity(const std::string& path, const std::string& deviceFolder,
                               const std::string& systemFolder) {
    namespace fs = std::filesystem;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return {};
    std::error_code error;
    // The tty's folder in the device tree, from its device number; the USB device
    // is a folder above it, the one with a vendor id.
    fs::path at = fs::canonical(
        fs::path(systemFolder) / "dev" / "char" /
            (std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev))),
        error);
    for (int up = 0; !error && up < 16 && at.has_relative_path(); ++up, at = at.parent_path()) {
        const std::string vendor = ReadLine(at / "idVendor");
        if (vendor.empty())
            continue;
        const std::string product = ReadLine(at / "idProduct");
        const std::string serial = ReadLine(at / "serial");
        return "usb " + vendor + ":" + product + " " +
               (serial.empty() ? "at " + at.filename().string() : "serial " + serial);
    }
    for (const auto& entry :
         fs::directory_iterator(fs::path(deviceFolder) / "serial" / "by-id", error)) {
        struct stat target {};
        if (::stat(entry.path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
            target.st_rdev == info.st_rdev)
            return "by-id " + entry.path().filename().string();
    }
    return {};
}

} // namespace lumetra
