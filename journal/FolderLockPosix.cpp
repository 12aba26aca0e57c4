// The journal folder's lock on POSIX: flock() on a lock file.
#include "FolderLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lumetra {

std::unique_ptr<TFolderLock> TFolderLock::TryAcquire(const std::filesystem::path& folder,
                                                     std::string& whyNot) {
    const int fd = ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        whyNot = "cannot open " + (folder / "lock").string() + ": " + std::strerror(errno);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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

} // namespace lumetra
