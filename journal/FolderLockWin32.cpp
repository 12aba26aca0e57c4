// The journal folder's lock on Win32: a lock file opened without sharing.
#include "FolderLock.h"

#include <windows.h>

namespace lumetra {

std::unique_ptr<TFolderLock> TFolderLock::TryAcquire(const std::filesystem::path& folder,
                                                     std::string& whyNot) {
    // No sharing: a second open of the same file fails until this handle closes.
    const HANDLE h =
        ::CreateFileW((folder / "lock").wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        whyNot = error == ERROR_SHARING_VIOLATION ? std::string("in use by another instance")
                                                  : "cannot open " + (folder / "lock").string() +
                                                        " (error " + std::to_string(error) + ")";
        return nullptr;
    }
    return std::unique_ptr<TFolderLock>(new TFolderLock(reinterpret_cast<std::intptr_t>(h)));
}

TFolderLock::~TFolderLock() {
    ::CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

} // namespace lumetra
