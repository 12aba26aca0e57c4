// What the settings file needs of the operating system, one implementation per
// platform (IniFilePosix.cpp, IniFileWin32.cpp). Called by IniFile.cpp on the
// caller's thread; nothing here keeps state.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace lumetra::platform {

struct TFileRead {
    enum { Missing, Read, Failed } Result = Missing;
    std::string Data;   // the whole file when Read
    std::string Reason; // why not, when Failed
};

// Reads the whole regular file `name` without ever blocking (a pipe or a device is
// not read) and without reading more than `maxBytes` + 1 bytes. Missing when there
// is no such file (a dangling link included).
TFileRead ReadWholeFile(const std::filesystem::path& name, std::size_t maxBytes);

// Whether `folder` lies in one of the system's own folders, where installed
// programs are and nobody's settings belong.
bool InSystemFolder(const std::filesystem::path& folder);

// Whether the current user may create files in `folder`.
bool FolderWritable(const std::filesystem::path& folder);

// Whether `folder` is where an installer put a program for this user, which is
// writable and yet no place for settings: on Windows, the folder our installer
// noted as the program's InstallLocation in its Apps & features entry (the
// folder the user chose, in any place), or anywhere inside the user's own
// program folder (%LOCALAPPDATA%\Programs, where it puts lumetra-printer unless
// told otherwise). POSIX: never (InSystemFolder and the install prefix cover it).
bool InstalledForUser(const std::filesystem::path& folder);

// A text for the operating system's last error code.
std::string LastErrorText();

// What ReadWholeFile does once it has a regular file of `size` bytes open, the same
// on every system: reads with `readSome(into, room)` (the bytes read, 0 at the
// end, less than 0 on failure, the reason in LastErrorText()) to the end, even if
// the file grew meanwhile, but never past `maxBytes`.
template <typename ReadSome>
TFileRead ReadBounded(std::uintmax_t size, std::size_t maxBytes, ReadSome readSome) {
    TFileRead read;
    read.Result = TFileRead::Failed;
    if (size > maxBytes) {
        read.Reason = "it is larger than " + std::to_string(maxBytes >> 20) + " MB";
        return read;
    }
    std::string data(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (data.size() > maxBytes)
                break;
            data.resize(std::min(maxBytes + 1, data.size() * 2));
        }
        const long long n = readSome(data.data() + got, data.size() - got);
        if (n < 0) {
            read.Reason = LastErrorText();
            return read;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    read.Result = TFileRead::Read;
    read.Data = std::move(data);
    return read;
}

} // namespace lumetra::platform
