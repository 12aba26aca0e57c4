/*
 * Opens, seeks and measures files through the Win32 API and hands them to the portable code as C
 * streams. An open passes through three owners in turn: a Win32 handle, a C runtime descriptor,
 * then a FILE. Each failure closes whatever owns the file at that stage, puts the reason in whyNot
 * and returns null.
 */
#include "JournalFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

namespace lumetra {

namespace {

std::string ErrorText(DWORD code) {
    char buffer[256] = {};
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, n);
    // System messages end in a period and a line break; trimmed, "Access is denied.\r\n" fits
    // inside a longer message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

// INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a name that cannot be
// queried would pass for a link.
bool IsLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

std::FILE* OpenJournalFile(const std::filesystem::path& path, TJournalFileMode mode,
                           std::string& whyNot) {
    // By the wide path, so that folder names in any script work. A link (any
    // reparse point) is opened as itself, never what it leads to, and refused;
    // a new file is made only where the name is free. Shared as fopen shares.
    const bool read = mode == TJournalFileMode::Read;
    const std::wstring name = path.wstring();
    // Sharing for writing lets a reader open a segment that the writer still has open.
    const HANDLE h = ::CreateFileW(name.c_str(), read ? GENERIC_READ : GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   read ? OPEN_EXISTING : CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Taken before GetFileAttributesW, which can overwrite the last error.
        const DWORD error = ::GetLastError();
        if (IsLink(::GetFileAttributesW(name.c_str())))
            whyNot = kLinkNotFollowed;
        else if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            whyNot = "something else has its name";
        else
            whyNot = ErrorText(error);
        return nullptr;
    }
    // A file on a disk, not a pipe or a device, and not a link.
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        IsLink(info.dwFileAttributes) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        whyNot = IsLink(info.dwFileAttributes) ? kLinkNotFollowed : "not a regular file";
        ::CloseHandle(h);
        return nullptr;
    }
    // On success the descriptor owns the handle, so from here on _close releases both and
    // CloseHandle must not be called.
    const int fd =
        ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h),
                          read ? _O_RDONLY | _O_BINARY : _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0) {
        whyNot = std::strerror(errno);
        ::CloseHandle(h);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, read ? "rb" : "ab");
    if (!file) {
        whyNot = std::strerror(errno);
        ::_close(fd);
    }
    return file;
}

bool FreeDiskBytes(const std::filesystem::path& folder, std::uint64_t& bytes) {
    ULARGE_INTEGER available{};
    // The count available to the caller, which a disk quota can make smaller than the disk's total
    // free space.
    if (!::GetDiskFreeSpaceExW(folder.wstring().c_str(), &available, nullptr, nullptr))
        return false;
    bytes = available.QuadPart;
    return true;
}

bool SeekJournalFile(std::FILE* file, std::uint64_t offset) {
    // A larger offset would turn negative in the signed cast.
    return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
           ::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

std::string PathText(const std::filesystem::path& path) {
    // Through u8string because path.string() converts to the narrow code page, which may lack some
    // letters.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace lumetra
