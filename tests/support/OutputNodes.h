// Things other than a regular file under an output's name, made in the test's own
// folder: a null device, a FIFO or a Unix socket with a reader that keeps what
// arrives, a FIFO whose reader does not read, and a symbolic link. POSIX only.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumetra::test {

// What is under `path` itself (a link is not followed): "file", "link", "fifo",
// "socket", "null device", "device", "folder" or "nothing".
inline std::string NodeKind(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "nothing";
    if (S_ISREG(info.st_mode))
        return "file";
    if (S_ISLNK(info.st_mode))
        return "link";
    if (S_ISFIFO(info.st_mode))
        return "fifo";
    if (S_ISSOCK(info.st_mode))
        return "socket";
    if (S_ISDIR(info.st_mode))
        return "folder";
    if (S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3))
        return "null device";
    return "device";
}

// Makes a null device (character device 1:3) at `path`, as only root may; false
// when not permitted.
inline bool MakeNullDevice(const std::filesystem::path& path) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// Reads what a writer sends into a FIFO or a Unix socket it makes at `path`, on a
// thread of its own, until the writer closes (or `seconds` pass).
class TNodeReader {
  public:
    enum TKind { Fifo, Socket };
    TNodeReader(const std::filesystem::path& path, TKind kind, int seconds = 120) {
        if (kind == Fifo) {
            EXPECT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
            // Non-blocking, so that a writer that never comes cannot hang the test.
            FFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } else {
            FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            EXPECT_LT(path.native().size(), sizeof address.sun_path) << path;
            path.native().copy(address.sun_path, sizeof address.sun_path - 1);
            EXPECT_EQ(::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            EXPECT_EQ(::listen(FFd, 4), 0);
        }
        EXPECT_GE(FFd, 0) << path;
        FThread = std::thread([this, kind, seconds] { Read(kind, seconds); });
    }
    ~TNodeReader() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FFd >= 0)
            ::close(FFd);
    }
    TNodeReader(const TNodeReader&) = delete;
    TNodeReader& operator=(const TNodeReader&) = delete;

    // Everything the writer sent; called once the writer is done, so whatever has
    // not come by then never comes.
    std::string Received() {
        FWriterDone = true;
        if (FThread.joinable())
            FThread.join();
        return FData;
    }
    // Whether a writer came and closed again.
    bool Closed() const { return FClosed; }

  private:
    void Read(TKind kind, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int fd = kind == Fifo ? FFd : -1;
        bool seenWriter = false;
        char buffer[65536];
        while (!FStop && std::chrono::steady_clock::now() < end) {
            if (fd < 0) { // the socket: wait for the writer to connect
                pollfd listening{FFd, POLLIN, 0};
                if (::poll(&listening, 1, 50) == 1)
                    fd = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
                else if (FWriterDone)
                    break;
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) {
                if (FWriterDone)
                    break;
                continue;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                seenWriter = true;
                FData.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // End of file: on Linux a FIFO reports it only once a writer came and left.
            if (seenWriter || (p.revents & POLLHUP) || kind == Socket) {
                FClosed = true;
                break;
            }
        }
        if (kind == Socket && fd >= 0)
            ::close(fd);
    }

    int FFd = -1;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FWriterDone{false};
    std::atomic<bool> FClosed{false};
    std::string FData;
};

// For a writer that must not wait for a FIFO's reader: unless it is destroyed
// within `seconds`, it opens the FIFO at `path` for reading and drops what comes,
// so that a writer stuck waiting is let go and the test fails instead of hanging.
class TFifoWatchdog {
  public:
    explicit TFifoWatchdog(std::filesystem::path path, int seconds = 30)
        : FThread([this, path = std::move(path), seconds] { Watch(path, seconds); }) {}
    ~TFifoWatchdog() {
        {
            const std::lock_guard lock(FMutex);
            FDone = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    TFifoWatchdog(const TFifoWatchdog&) = delete;
    TFifoWatchdog& operator=(const TFifoWatchdog&) = delete;

    // Whether it had to open the FIFO.
    bool Fired() const { return FFired; }

  private:
    void Watch(const std::filesystem::path& path, int seconds) {
        {
            std::unique_lock lock(FMutex);
            if (FWake.wait_for(lock, std::chrono::seconds(seconds), [this] { return FDone; }))
                return;
        }
        FFired = true;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bool seenWriter = false;
        char buffer[65536];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1)
                continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                seenWriter = true;
            else if (n == 0 && (seenWriter || (p.revents & POLLHUP)))
                break;
        }
        ::close(fd);
    }

    std::mutex FMutex;
    std::condition_variable FWake;
    bool FDone = false;
    std::atomic<bool> FFired{false};
    std::thread FThread;
};

// A FIFO made at `path` whose reader holds it open without reading, as a pager
// does while it waits for its user: a writer fills the pipe (made one page small,
// so that little fills it) and then has to wait. ReadToEnd() starts reading, on
// a thread of its own. Unless that has begun within `seconds`, the reader starts
// by itself (Fired()), so that a writer stuck waiting is let go and the test
// fails instead of hanging.
class THeldFifo {
  public:
    explicit THeldFifo(const std::filesystem::path& path, int seconds = 120) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
        FFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(FFd, 0) << path;
        ::fcntl(FFd, F_SETPIPE_SZ, 4096);
        FCapacity = ::fcntl(FFd, F_GETPIPE_SZ);
        EXPECT_GT(FCapacity, 0);
        FThread = std::thread([this, seconds] { Hold(seconds); });
    }
    ~THeldFifo() {
        Release();
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FFd >= 0)
            ::close(FFd);
    }
    THeldFifo(const THeldFifo&) = delete;
    THeldFifo& operator=(const THeldFifo&) = delete;

    // How much the pipe holds, and how much of it waits unread now.
    int Capacity() const { return FCapacity; }
    int Unread() const {
        int n = 0;
        return ::ioctl(FFd, FIONREAD, &n) == 0 ? n : -1;
    }
    bool Full() const { return Unread() >= FCapacity; }
    // Whether the reader had to start by itself.
    bool Fired() const { return FFired; }

    // Reads from now on until every writer has closed the FIFO, for at most
    // `seconds`: everything read, or nothing when a writer still had it open.
    std::optional<std::string> ReadToEnd(int seconds = 120) {
        FReadFor = seconds;
        Release();
        if (FThread.joinable())
            FThread.join();
        return FEnded ? std::optional<std::string>(FData) : std::nullopt;
    }

  private:
    void Release() {
        {
            const std::lock_guard lock(FMutex);
            FReleased = true;
        }
        FWake.notify_all();
    }
    void Hold(int seconds) {
        {
            std::unique_lock lock(FMutex);
            if (!FWake.wait_for(lock, std::chrono::seconds(seconds), [this] { return FReleased; }))
                FFired = true;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(FReadFor.load());
        char buffer[65536];
        while (!FStop && std::chrono::steady_clock::now() < end) {
            const ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n > 0) {
                FData.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) { // no writer has it open, and nothing is left
                FEnded = true;
                return;
            }
            pollfd p{FFd, POLLIN, 0};
            ::poll(&p, 1, 50);
        }
    }

    int FFd = -1;
    int FCapacity = 0;
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FReleased = false;
    std::atomic<bool> FFired{false};
    std::atomic<bool> FStop{false};
    std::atomic<int> FReadFor{120};
    bool FEnded = false;
    std::string FData;
};

} // namespace lumetra::test
