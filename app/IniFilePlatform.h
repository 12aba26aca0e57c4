// What the settings file needs of the operating system, one implementation per
// platform (IniFilePosix.cpp, IniFileWin32.cpp). Called by IniFile.cpp on the
// caller's thread; nothing here keeps state.
#pragma once

#include <cstddef>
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

// A text for the operating system's last error code.
std::string LastErrorText();

} // namespace lumetra::platform
