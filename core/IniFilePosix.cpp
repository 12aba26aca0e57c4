// The settings file's operating-system side on POSIX systems.
#include "IniFile.h"
#include "IniFilePlatform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetra {

namespace platform {

namespace {

// Closes a descriptor when it goes out of scope.
struct TFd {
    // Negative when open failed, and then there is nothing to close.
    int Fd = -1;
    explicit TFd(int fd) : Fd(fd) {}
    // A copy would close the same descriptor a second time, perhaps after the number was given to
    // another file.
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

} // namespace

TFileRead ReadWholeFile(const std::filesystem::path& name, std::size_t maxBytes) {
    TFileRead read;
    // Non-blocking, so that a pipe or a device in the file's place cannot hang us.
    TFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Fd < 0) {
        // ENOTDIR means that a part of the path is a file, so the name cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR)
            return read;
        read.Result = TFileRead::Failed;
        read.Reason = LastErrorText();
        return read;
    }
    struct stat info {};
    // Set ahead of the checks, so that each early return below only has to add its reason.
    read.Result = TFileRead::Failed;
    // Asks about the open descriptor, not the name, so the file checked is the one read even if
    // the name is replaced meanwhile.
    if (::fstat(fd.Fd, &info) != 0) {
        read.Reason = LastErrorText();
        return read;
    }
    if (S_ISDIR(info.st_mode)) {
        read.Reason = "it is a folder";
        return read;
    }
    if (!S_ISREG(info.st_mode)) {
        read.Reason = "it is not a regular file";
        return read;
    }
    return ReadBounded(static_cast<std::uintmax_t>(info.st_size), maxBytes,
                       [&fd](char* into, std::size_t room) -> long long {
                           for (;;) {
                               const ssize_t n = ::read(fd.Fd, into, room);
                               // A read interrupted by a signal is tried again rather than
                               // reported as a failure.
                               if (n >= 0 || errno != EINTR)
                                   return n;
                           }
                       });
}

bool InSystemFolder(const std::filesystem::path& folder) {
    const std::filesystem::path absolute = folder.lexically_normal();
    for (const char* name : {"/usr", "/bin", "/sbin", "/opt"}) {
        const std::filesystem::path system(name);
        // Compares whole path components, so "/usr/bin" lies in "/usr" but "/usrlocal" does not.
        // The normalising is textual: ".." is resolved, links are not followed.
        if (std::mismatch(system.begin(), system.end(), absolute.begin(), absolute.end()).first ==
            system.end())
            return true;
    }
    return false;
}

bool FolderWritable(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which stands for the current folder.
    const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
    // Creating a file takes search permission on the folder as well as write permission.
    return ::access(name.c_str(), W_OK | X_OK) == 0;
}

std::string LastErrorText() {
    // Saved first, as later library calls may change errno; for the same reason callers must ask
    // right after the call that failed.
    const int code = errno;
    std::string text = std::strerror(code);
    // The text lands inside a sentence, as in "Settings not read (permission denied)".
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

bool InstalledForUser(const std::filesystem::path&) {
    return false;
}

} // namespace platform

std::filesystem::path ExecutablePath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // An empty path tells the caller that the link could not be read.
    return error ? std::filesystem::path() : self;
}

} // namespace lumetra
