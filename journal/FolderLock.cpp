/*
 * Claims a folder for one holder by keeping a file named "lock" open inside it, with an exclusive
 * open on Windows and flock elsewhere. The returned object owns the handle, and destroying it
 * gives up the claim. The file itself stays on disk, so its presence alone does not mean that the
 * folder is in use.
 */
#include "FolderLock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lumetra {

#ifdef _WIN32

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

#else

std::unique_ptr<TFolderLock> TFolderLock::TryAcquire(const std::filesystem::path& folder,
                                                     std::string& whyNot) {
    // O_CLOEXEC keeps programs started by exec from inheriting the descriptor; an inherited copy
    // would hold the lock after this object is gone.
    const int fd = ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        whyNot = "cannot open " + (folder / "lock").string() + ": " + std::strerror(errno);
        return nullptr;
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for its holder.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        whyNot = error == EWOULDBLOCK
                     ? "in use by another instance"
                     : "cannot lock " + (folder / "lock").string() + ": " + std::strerror(error);
        return nullptr;
    }
    return std::unique_ptr<TFolderLock>(new TFolderLock(fd));
}

TFolderLock::~TFolderLock() {
    ::close(static_cast<int>(FHandle));
}

#endif

} // namespace lumetra
