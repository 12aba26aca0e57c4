// Writing outputs on POSIX systems.
#include "OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumetra {

std::string LastSystemErrorText() {
    return std::strerror(errno);
}

namespace {

[[noreturn]] void Fail(int error) {
    throw TOutputError(std::strerror(error));
}

void Close(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Closes and says whether the last writes made it (NFS reports them at close).
void CloseChecked(int& fd) {
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0 && errno != EINTR)
        Fail(errno);
}

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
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

// A FIFO or socket whose reader has gone fails the write with EPIPE instead of
// ending the whole program with SIGPIPE: the signal is held back on this thread
// while writing, and one it raised is taken off again.
class TNoBrokenPipeSignal {
  public:
    TNoBrokenPipeSignal() {
        sigemptyset(&FPipe);
        sigaddset(&FPipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        FWasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &FPipe, &FOld);
    }
    ~TNoBrokenPipeSignal() {
        sigset_t pending;
        sigemptyset(&pending);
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

// A device or FIFO opened for writing, or a socket connected to.
int OpenDirect(const std::filesystem::path& target, const struct stat& info) {
    if (S_ISSOCK(info.st_mode)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (target.native().size() >= sizeof address.sun_path)
            Fail(ENAMETOOLONG);
        std::memcpy(address.sun_path, target.c_str(), target.native().size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            Fail(errno);
        while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            Fail(error);
        }
        return fd;
    }
    for (;;) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != EINTR)
            Fail(errno);
    }
}

// Copies everything in `from` (from its start) to `to` at its current place.
void CopyAll(int from, int to) {
    std::vector<char> buffer(1 << 16);
    if (::lseek(from, 0, SEEK_SET) != 0)
        Fail(errno);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(errno);
        if (n == 0)
            return;
        WriteAll(to, buffer.data(), static_cast<std::size_t>(n));
    }
}

std::string RandomSuffix() {
    std::random_device seed;
    return std::to_string(seed() % 1000000u);
}

} // namespace

struct TOutputFile::TState {
    enum { Replace, InPlace, Direct } Mode = Replace;
    std::filesystem::path Target;
    struct stat Old {};
    bool Existed = false;
    int DirectFd = -1;          // the device, FIFO or socket
    std::filesystem::path Temp; // the new contents, until they are in place
    int TempFd = -1;
    std::string Pending; // the new contents, for a file written in place
    bool Committed = false;

    // A new file beside the target with the old one's mode and owner. False when
    // that cannot be had for an existing file; throws for a new name.
    bool MakeTempBeside() {
        for (int tries = 0; tries < 100; ++tries) {
            std::filesystem::path temp = Target;
            temp += ".part-" + RandomSuffix();
            TempFd =
                ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, Existed ? 0600 : 0666);
            if (TempFd >= 0) {
                Temp = std::move(temp);
                break;
            }
            if (errno == EEXIST || errno == EINTR)
                continue;
            if (!Existed)
                Fail(errno);
            return false;
        }
        if (TempFd < 0)
            Fail(EEXIST);
        if (!Existed)
            return true;
        struct stat mine {};
        const bool kept = ::fstat(TempFd, &mine) == 0 &&
                          ((mine.st_uid == Old.st_uid && mine.st_gid == Old.st_gid) ||
                           ::fchown(TempFd, Old.st_uid, Old.st_gid) == 0) &&
                          ::fchmod(TempFd, Old.st_mode & 07777) == 0;
        if (!kept)
            Discard();
        return kept;
    }

    // A file of ours in the temporary folder for contents that are copied at the end.
    void MakeTempElsewhere() {
        std::error_code error;
        std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        if (error)
            folder = "/tmp";
        std::string name = (folder / "lumetra-output-XXXXXX").string();
        TempFd = ::mkostemp(name.data(), O_CLOEXEC);
        if (TempFd < 0)
            Fail(errno);
        Temp = name;
    }

    void Discard() {
        Close(TempFd);
        if (!Temp.empty())
            ::unlink(Temp.c_str());
        Temp.clear();
    }

    // Overwrites the target with the new contents. The room for them is taken
    // first, so a full disk fails before anything of the old contents is lost.
    void CopyInPlace() {
        struct stat staged {};
        staged.st_size = static_cast<off_t>(Pending.size());
        if (TempFd >= 0 && ::fstat(TempFd, &staged) != 0)
            Fail(errno);
        int fd = ::open(Target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            Fail(errno);
        try {
            if (staged.st_size > Old.st_size) {
                const int error = ::posix_fallocate(fd, 0, staged.st_size);
                if (error != 0 && error != EOPNOTSUPP && error != EINVAL)
                    Fail(error);
            }
            if (TempFd >= 0)
                CopyAll(TempFd, fd);
            else
                WriteAll(fd, Pending.data(), Pending.size());
            if (::ftruncate(fd, staged.st_size) != 0 || ::fsync(fd) != 0)
                Fail(errno);
            CloseChecked(fd);
        } catch (...) {
            Close(fd);
            throw;
        }
    }
};

TOutputFile::TOutputFile(const std::filesystem::path& name) : F(std::make_unique<TState>()) {
    F->Target = FollowLinks(name);
    if (::stat(F->Target.c_str(), &F->Old) != 0) {
        if (errno != ENOENT)
            Fail(errno);
        F->MakeTempBeside();
        return;
    }
    if (S_ISDIR(F->Old.st_mode))
        Fail(EISDIR);
    if (!S_ISREG(F->Old.st_mode)) {
        F->Mode = TState::Direct;
        F->DirectFd = OpenDirect(F->Target, F->Old);
        return;
    }
    // Read-only means not written, also for a user whom the mode does not bind.
    if ((F->Old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        ::access(F->Target.c_str(), W_OK) != 0)
        Fail(EACCES);
    F->Existed = true;
    // A file with other names (hard links) keeps them only when written in place.
    if (F->Old.st_nlink == 1 && F->MakeTempBeside())
        return;
    // In memory until Commit, so that nothing else (a temporary folder) is needed.
    F->Mode = TState::InPlace;
}

TOutputFile::~TOutputFile() {
    Close(F->DirectFd);
    if (!F->Committed || F->Mode != TState::Replace)
        F->Discard();
    Close(F->TempFd);
}

void TOutputFile::Write(const void* data, std::size_t size) {
    if (F->Committed)
        throw std::logic_error("TOutputFile::Write after Commit");
    if (F->TempFd >= 0) {
        WriteAll(F->TempFd, static_cast<const char*>(data), size);
    } else if (F->Mode == TState::InPlace) {
        F->Pending.append(static_cast<const char*>(data), size);
    } else {
        const TNoBrokenPipeSignal quiet;
        WriteAll(F->DirectFd, static_cast<const char*>(data), size);
    }
}

const std::filesystem::path& TOutputFile::StagingName() {
    if (F->TempFd < 0)
        F->MakeTempElsewhere();
    return F->Temp;
}

void TOutputFile::Commit() {
    if (F->Committed)
        return;
    switch (F->Mode) {
    case TState::Replace:
        if (::fsync(F->TempFd) != 0)
            Fail(errno);
        CloseChecked(F->TempFd);
        if (::rename(F->Temp.c_str(), F->Target.c_str()) != 0)
            Fail(errno);
        break;
    case TState::InPlace:
        F->CopyInPlace();
        break;
    case TState::Direct:
        if (F->TempFd >= 0) {
            const TNoBrokenPipeSignal quiet;
            CopyAll(F->TempFd, F->DirectFd);
        }
        CloseChecked(F->DirectFd);
        break;
    }
    F->Committed = true;
}

const std::filesystem::path& TOutputFile::Target() const {
    return F->Target;
}

} // namespace lumetra
