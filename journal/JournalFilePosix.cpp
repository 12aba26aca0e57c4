#include "JournalFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lumetra {

std::FILE* OpenJournalFile(const std::filesystem::path& path, TJournalFileMode mode,
                           std::string& whyNot) {
    // Non-blocking, so that opening a FIFO or a device returns at once; whatever
    // is not a regular file is then closed again unread. A link is never
    // followed, and a new file is made only where the name is free: what stands
    // under the name is never written through.
    const int flags =
        O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW |
        (mode == TJournalFileMode::Read ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT | O_EXCL);
    const int fd = ::open(path.c_str(), flags, 0666); // as fopen creates them
    if (fd < 0) {
        const int error = errno;
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode))
            whyNot = kLinkNotFollowed;
        else if (error == EEXIST)
            whyNot = "something else has its name";
        else
            whyNot = std::strerror(error);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        whyNot = S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, mode == TJournalFileMode::Read ? "rb" : "ab");
    if (!file) {
        whyNot = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

bool FreeDiskBytes(const std::filesystem::path& folder, std::uint64_t& bytes) {
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0 || disk.f_blocks == 0)
        return false; // a file system that keeps no count (some network ones)
    bytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    return true;
}

bool SeekJournalFile(std::FILE* file, std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
           ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::string PathText(const std::filesystem::path& path) {
    return path.string();
}

} // namespace lumetra
