// The output writer's system calls on POSIX systems.
#include "OutputFilePlatform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumetra {

// Carries out the writer's file operations with POSIX calls and turns their error numbers into
// TOutputError. Examine looks at the target first; its stat data then tells OpenDirect how to open
// what is not a regular file, and gives KeepOwnerAndMode the owner and mode for a replacement.
// Descriptors are owned by TSystemFile, whose Write finishes short writes while WriteSome reports
// them to the caller. Writes to a reader who may leave run inside WithoutBrokenPipeSignal, which
// changes the calling thread's signal mask meanwhile.
std::string LastSystemErrorText() {
    return std::strerror(errno);
}

namespace output {

namespace {

[[noreturn]] void Fail(int error) {
    throw TOutputError(std::strerror(error));
}

int Fd(const TSystemFile& file) {
    return static_cast<int>(file.Native());
}

// A FIFO or socket whose reader has gone fails the write with EPIPE instead of
// ending the whole program with SIGPIPE: the signal is held back on this thread
// while writing, and one it raised is taken off again.
class TNoBrokenPipeSignal {
  public:
    TNoBrokenPipeSignal() {
        sigemptyset(&FPipe);
        sigaddset(&FPipe, SIGPIPE);
        // A SIGPIPE that was pending before the write is not ours to take off. Signals of this
        // kind do not queue, so afterwards it could not be told from a new one.
        sigset_t pending;
        sigemptyset(&pending);
        FWasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &FPipe, &FOld);
    }
    ~TNoBrokenPipeSignal() {
        sigset_t pending;
        sigemptyset(&pending);
        // The signal has to be taken off while still blocked: restoring the old mask first would
        // deliver it. The zero timeout keeps sigtimedwait from waiting.
        if (!FWasPending && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{};
            ::sigtimedwait(&FPipe, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
    }
    TNoBrokenPipeSignal(const TNoBrokenPipeSignal&) = delete;
    TNoBrokenPipeSignal& operator=(const TNoBrokenPipeSignal&) = delete;

  private:
    sigset_t FPipe{};
    sigset_t FOld{};
    bool FWasPending = false;
};

TSystemFile ConnectTo(const std::filesystem::path& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero, which the zeroed address supplies. Where
    // sun_path has 108 bytes, as on Linux, a name of 107 fits and one of 108 is refused.
    if (name.native().size() >= sizeof address.sun_path)
        Fail(ENAMETOOLONG);
    std::memcpy(address.sun_path, name.c_str(), name.native().size());
    TSystemFile socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        Fail(errno);
    while (::connect(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
           0) {
        if (errno != EINTR)
            Fail(errno);
    }
    return socket;
}

TSystemFile OpenForWriting(const std::filesystem::path& name) {
    for (;;) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0)
            return TSystemFile(fd);
        if (errno != EINTR)
            Fail(errno);
    }
}

// A FIFO opened without waiting for a reader; once open, writes wait for the
// reader to take them as usual.
TSystemFile OpenFifoWithReader(const std::filesystem::path& name) {
    int fd = -1;
    do
        fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    // With O_NONBLOCK, opening a FIFO only for writing fails with ENXIO when nobody has it open
    // for reading.
    if (fd < 0 && errno == ENXIO)
        throw TOutputError("No program is reading from this FIFO");
    if (fd < 0)
        Fail(errno);
    TSystemFile fifo(fd);
    const int flags = ::fcntl(Fd(fifo), F_GETFL);
    if (flags < 0 || ::fcntl(Fd(fifo), F_SETFL, flags & ~O_NONBLOCK) != 0)
        Fail(errno);
    return fifo;
}

} // namespace

void TSystemFile::Write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(Fd(*this), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(errno);
        if (n == 0)
            Fail(EIO);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TSystemFile::WithoutWaiting() {
    const int flags = ::fcntl(Fd(*this), F_GETFL);
    if (flags < 0 || ::fcntl(Fd(*this), F_SETFL, flags | O_NONBLOCK) != 0)
        Fail(errno);
}

std::size_t TSystemFile::WriteSome(const char* data, std::size_t size) {
    // A write of no bytes may return 0, which the loop below would report as an I/O error.
    if (size == 0)
        return 0;
    for (;;) {
        const ssize_t n = ::write(Fd(*this), data, size);
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (n == 0)
            Fail(EIO);
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            Fail(errno);
    }
}

// pread leaves the file position alone, so the caller's offset alone says where to resume: if
// CommitSome reads 65536 bytes at 0 and the reader takes 4096, the next call reads from 4096.
std::size_t TSystemFile::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::pread(Fd(*this), data, size, static_cast<off_t>(offset));
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            Fail(errno);
    }
}

void TSystemFile::CopyFrom(TSystemFile& from) {
    std::vector<char> buffer(1 << 16);
    // Writing through this descriptor left its position at the end, where the first read would
    // find nothing to copy.
    if (::lseek(Fd(from), 0, SEEK_SET) != 0)
        Fail(errno);
    for (;;) {
        const ssize_t n = ::read(Fd(from), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(errno);
        if (n == 0)
            return;
        Write(buffer.data(), static_cast<std::size_t>(n));
    }
}

std::uint64_t TSystemFile::Size() {
    struct stat info {};
    if (::fstat(Fd(*this), &info) != 0)
        Fail(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

void TSystemFile::Reserve(std::uint64_t size) {
    if (size <= Size())
        return;
    const int error = ::posix_fallocate(Fd(*this), 0, static_cast<off_t>(size));
    // A filesystem that cannot reserve room answers with one of these two codes; the write then
    // goes ahead without it.
    if (error != 0 && error != EOPNOTSUPP && error != EINVAL)
        Fail(error);
}

// Needed when the new contents are shorter: after 40 bytes written over an old file of 100, the
// old bytes 40 to 99 would otherwise remain.
void TSystemFile::Truncate(std::uint64_t size) {
    if (::ftruncate(Fd(*this), static_cast<off_t>(size)) != 0)
        Fail(errno);
}

void TSystemFile::Flush() {
    if (::fsync(Fd(*this)) != 0)
        Fail(errno);
}

// Says whether the last writes made it (NFS reports them at close).
void TSystemFile::CloseChecked() {
    const int closing = Fd(*this);
    // Forgotten before the close, so that after a failure the destructor does not close the same
    // number again, which another thread may have been given by then. An interrupted close is not
    // repeated for the same reason.
    FNative = kNone;
    if (::close(closing) != 0 && errno != EINTR)
        Fail(errno);
}

void TSystemFile::Close() noexcept {
    if (FNative != kNone)
        ::close(Fd(*this));
    FNative = kNone;
}

TTarget Examine(const std::filesystem::path& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) {
        if (errno != ENOENT)
            Fail(errno);
        return {};
    }
    if (S_ISDIR(info.st_mode))
        Fail(EISDIR);
    TTarget target;
    target.Kind = S_ISREG(info.st_mode) ? TTarget::File : TTarget::Direct;
    target.Links = info.st_nlink;
    target.Mode = info.st_mode;
    target.Owner = info.st_uid;
    target.Group = info.st_gid;
    // Read-only means not written, also for a user whom the mode does not bind.
    if (target.Kind == TTarget::File &&
        ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(name.c_str(), W_OK) != 0))
        Fail(EACCES);
    return target;
}

void CheckMayFollow(const std::filesystem::path& link) {
    struct stat own {};
    if (::lstat(link.c_str(), &own) != 0)
        Fail(errno);
    if (own.st_uid == ::geteuid())
        return;
    const std::filesystem::path parent = link.parent_path();
    struct stat folder {};
    if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0)
        Fail(errno);
    // Both bits must be set for the rule to apply. In a folder of mode 1777 owned by user 0, a
    // program of user 1000 follows links of users 0 and 1000, but not one of user 1001.
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    if ((folder.st_mode & kShared) != kShared || folder.st_uid == own.st_uid)
        return;
    // Whoever may write the folder could have put it there to lead this
    // program's writes to a file of its user's.
    throw TOutputError("it is another user's link in a shared folder (sticky and writable by "
                       "all), which is not followed");
}

TSystemFile OpenDirect(const std::filesystem::path& name, const TTarget& target, TFifoOpen fifo) {
    // open does not work on a socket, which needs connect. A FIFO that may wait for its reader
    // goes to the plain open below, which blocks until there is one.
    if (S_ISSOCK(target.Mode))
        return ConnectTo(name);
    if (S_ISFIFO(target.Mode) && fifo == TFifoOpen::ReaderMustBeThere)
        return OpenFifoWithReader(name);
    return OpenForWriting(name);
}

// There is no O_TRUNC, so the old contents are still there while Reserve finds out whether the new
// ones fit.
TSystemFile OpenExisting(const std::filesystem::path& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        Fail(errno);
    return TSystemFile(fd);
}

// O_EXCL makes the check and the creation one step, and even a dangling link counts as a taken
// name. The empty result makes MakeTemp try another suffix. Read access is for CopyFrom and
// ReadAt.
TSystemFile CreateNew(const std::filesystem::path& name, bool ownerOnly) {
    for (;;) {
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
        if (fd >= 0)
            return TSystemFile(fd);
        if (errno == EEXIST)
            return {};
        if (errno != EINTR)
            Fail(errno);
    }
}

// The owner comes before the mode because fchown may clear the set-user-ID and set-group-ID bits,
// which fchmod then restores. The mask drops the file type: 0100644 becomes 0644. On false the
// writer removes the new file and overwrites the old one in place.
bool KeepOwnerAndMode(TSystemFile& file, const TTarget& old) {
    struct stat mine {};
    return ::fstat(Fd(file), &mine) == 0 &&
           ((mine.st_uid == old.Owner && mine.st_gid == old.Group) ||
            ::fchown(Fd(file), old.Owner, old.Group) == 0) &&
           ::fchmod(Fd(file), old.Mode & 07777) == 0;
}

// rename serves both a new and an existing name, so the last argument is not used. It works only
// within one filesystem, which is why the temporary file is made beside the target.
void MoveOver(const std::filesystem::path& from, const std::filesystem::path& to, bool) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        Fail(errno);
}

std::filesystem::path TemporaryFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

TOutputError NameTaken() {
    return TOutputError(std::strerror(EEXIST));
}

void WithoutBrokenPipeSignal(const std::function<void()>& write) {
    // Named, so that it lives until the write has returned or thrown; an unnamed object would
    // restore the mask before the write began.
    const TNoBrokenPipeSignal quiet;
    write();
}

} // namespace output
} // namespace lumetra
