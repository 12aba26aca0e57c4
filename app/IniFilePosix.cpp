// The settings file's operating-system side on POSIX systems.
#include "IniFile.h"
#include "IniFilePlatform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetra {

namespace platform {

namespace {

// Closes a descriptor when it goes out of scope.
struct TFd {
    int Fd = -1;
    explicit TFd(int fd) : Fd(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() {
        if (Fd >= 0)
            ::close(Fd);
    }
    int Release() {
        const int fd = Fd;
        Fd = -1;
        return fd;
    }
};

bool WriteAll(int fd, const std::string& data, off_t offset) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::pwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

enum class TReplace { Done, Failed, NotHere };

// A new file beside `target`, with its mode and owner, renamed over it. NotHere
// when that cannot be done without changing what the file is (the folder may not
// be written, the owner cannot be given), so the caller writes in place.
TReplace ReplaceByNewFile(const std::filesystem::path& target, const struct stat* old,
                          const std::string& data) {
    std::random_device seed;
    std::filesystem::path temp = target;
    temp += ".tmp" + std::to_string(seed() % 1000000u);
    TFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666));
    if (fd.Fd < 0)
        return TReplace::NotHere;
    const auto discard = [&](TReplace result) {
        ::close(fd.Release());
        ::unlink(temp.c_str());
        return result;
    };
    if (old) {
        struct stat mine {};
        if (::fstat(fd.Fd, &mine) != 0)
            return discard(TReplace::Failed);
        if ((mine.st_uid != old->st_uid || mine.st_gid != old->st_gid) &&
            ::fchown(fd.Fd, old->st_uid, old->st_gid) != 0)
            return discard(TReplace::NotHere);
        if (::fchmod(fd.Fd, old->st_mode & 07777) != 0)
            return discard(TReplace::NotHere);
    }
    if (!WriteAll(fd.Fd, data, 0) || ::fsync(fd.Fd) != 0)
        return discard(TReplace::Failed);
    if (::close(fd.Release()) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return TReplace::Failed;
    }
    return TReplace::Done;
}

// Overwrites the file itself. The room for the new contents is taken first, so a
// full disk fails before anything of the old contents is lost.
bool WriteInPlace(const std::filesystem::path& target, const struct stat& old,
                  const std::string& data) {
    TFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Fd < 0)
        return false;
    const off_t size = static_cast<off_t>(data.size());
    if (size > old.st_size && ::posix_fallocate(fd.Fd, 0, size) != 0)
        return false;
    return WriteAll(fd.Fd, data, 0) && ::ftruncate(fd.Fd, size) == 0 && ::fsync(fd.Fd) == 0 &&
           ::close(fd.Release()) == 0;
}

} // namespace

TFileRead ReadWholeFile(const std::filesystem::path& name, std::size_t maxBytes) {
    TFileRead read;
    // Non-blocking, so that a pipe or a device in the file's place cannot hang us.
    TFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return read;
        read.Result = TFileRead::Failed;
        read.Reason = LastErrorText();
        return read;
    }
    struct stat info {};
    read.Result = TFileRead::Failed;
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
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        read.Reason = "it is larger than " + std::to_string(maxBytes >> 20) + " MB";
        return read;
    }
    // Read until the end even if the file grew meanwhile, but never past the limit.
    std::string data(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (data.size() > maxBytes)
                break;
            data.resize(std::min(maxBytes + 1, data.size() * 2));
        }
        const ssize_t n = ::read(fd.Fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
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

bool WriteWholeFile(const std::filesystem::path& name, const std::string& data) {
    const std::filesystem::path target = FollowLinks(name);
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) {
        if (errno != ENOENT)
            return false;
        return ReplaceByNewFile(target, nullptr, data) == TReplace::Done;
    }
    if (!S_ISREG(old.st_mode))
        return false;
    // Read-only means not written, also for a user whom the mode does not bind.
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)
        return false;
    // A file with other names (hard links) keeps them only when written in place.
    if (old.st_nlink == 1) {
        const TReplace replaced = ReplaceByNewFile(target, &old, data);
        if (replaced != TReplace::NotHere)
            return replaced == TReplace::Done;
    }
    return WriteInPlace(target, old, data);
}

bool FolderWritable(const std::filesystem::path& folder) {
    // An empty path stands for the current folder, but access() would fail on an empty name.
    const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
    return ::access(name.c_str(), W_OK | X_OK) == 0;
}

std::string LastErrorText() {
    // Taken first, because the calls below may change errno.
    const int code = errno;
    std::string text = std::strerror(code);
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
    return error ? std::filesystem::path() : self;
}

} // namespace lumetra
