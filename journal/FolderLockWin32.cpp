#include "FolderLock.h"

#include <windows.h>

namespace lumetra {

std::unique_ptr<TFolderLock> TFolderLock::TryAcquire(const std::filesystem::path& folder,
                                                     std::string& whyNot) {
    // No sharing: a second open of the same file fails until this handle closes,
    // and neither the file nor its folder can be removed while it is open.
    const std::filesystem::path path = folder / "lock";
    // A link (any reparse point) in its place is opened as itself, never what it
    // leads to, and keeps the history off.
    const HANDLE h =
        ::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        const std::u8string text = path.u8string();
        whyNot = error == ERROR_SHARING_VIOLATION
                     ? std::string("in use by another instance")
                     : "cannot open " + std::string(text.begin(), text.end()) + " (error " +
                           std::to_string(error) + ")";
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        ::CloseHandle(h);
        whyNot = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                     ? "its lock is a link, not followed"
                     : "its lock is not a regular file";
        return nullptr;
    }
    return std::unique_ptr<TFolderLock>(
        new TFolderLock(folder, reinterpret_cast<std::intptr_t>(h), 0));
}

TFolderLock::~TFolderLock() {
    ::CloseHandle(reinterpret_cast<HANDLE>(FFile));
}

bool TFolderLock::StillHeld(std::string&) const {
    return true; // the open lock file keeps both itself and the folder in place
}

} // namespace lumetra
