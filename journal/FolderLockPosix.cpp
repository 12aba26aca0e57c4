#include "FolderLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetra {

namespace {

// Inode numbers are unique only within one file system, so the device must match too.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` still names the file open as `fd`.
bool StillNamed(const std::filesystem::path& path, int fd) {
    struct stat named {
    }, open{};
    // A path that can no longer be read counts as not naming the file.
    return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && SameFile(named, open);
}

} // namespace

std::unique_ptr<TFolderLock> TFolderLock::TryAcquire(const std::filesystem::path& folder,
                                                     std::string& whyNot) {
    // The folder itself: removing the lock file cannot undo this one. Where the
    // file system cannot lock a folder, the lock file alone does.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0 && ::flock(dir, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(dir);
        dir = -1;
        if (error == EWOULDBLOCK) {
            whyNot = "in use by another instance";
            return nullptr;
        }
    }
    const std::filesystem::path path = folder / "lock";
    // The lock file an earlier run left is opened again, a missing one is made
    // where the name is free; a link in its place is never followed (wherever
    // it leads, nothing is opened or made there) and keeps the history off.
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = -1;
    int openError = 0;
    for (int tries = 0; tries < 8 && fd < 0; ++tries) {
        fd = ::open(path.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT)
            fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
        openError = errno;
        if (fd < 0 && openError != ENOENT && openError != EEXIST)
            break; // not a race with another start: it stays so
    }
    struct stat st {};
    struct stat named {};
    const bool link = fd < 0 && ::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        whyNot = link     ? path.string() + " is a link, not followed"
                 : fd < 0 ? "cannot open " + path.string() + ": " + std::strerror(openError)
                          : path.string() + " is not a regular file";
        if (fd >= 0)
            ::close(fd);
        if (dir >= 0)
            ::close(dir);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (dir >= 0)
            ::close(dir);
        whyNot = error == EWOULDBLOCK
                     ? "in use by another instance"
                     : "cannot lock " + path.string() + ": " + std::strerror(error);
        return nullptr;
    }
    return std::unique_ptr<TFolderLock>(new TFolderLock(folder, fd, dir));
}

// Closing drops the locks; the lock file stays on disk for the next TryAcquire to open.
TFolderLock::~TFolderLock() {
    ::close(static_cast<int>(FFile));
    if (FDir >= 0)
        ::close(static_cast<int>(FDir));
}

bool TFolderLock::StillHeld(std::string& why) const {
    // With the folder locked, losing only the lock file does no harm: another instance is still
    // refused at the folder.
    if (FDir >= 0 ? StillNamed(FFolder, static_cast<int>(FDir))
                  : StillNamed(FFolder / "lock", static_cast<int>(FFile)))
        return true;
    why = FDir >= 0 ? "the folder " + FFolder.string() + " was removed or replaced"
                    : "its lock file " + (FFolder / "lock").string() + " was removed or replaced";
    return false;
}

} // namespace lumetra
