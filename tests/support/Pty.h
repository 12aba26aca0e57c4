// A real pseudo-terminal for serial tests: the test writes into the master end,
// the code under test opens the slave end by its path like any serial device.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumetra::test {

class TPty {
  public:
    TPty() {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
            throw std::runtime_error("no pseudo-terminal");
        FSlavePath = ::ptsname(FMaster);
        // Holding the slave open keeps the line up between opens by the code under test.
        FHolder = ::open(FSlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;
    ~TPty() {
        CloseMaster();
        if (FHolder >= 0)
            ::close(FHolder);
    }

    const std::string& SlavePath() const { return FSlavePath; }
    int Master() const { return FMaster; }
    int Holder() const { return FHolder; }

    // Writes everything, waiting while the line's buffer is full.
    void Write(const std::vector<std::uint8_t>& data) const {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(FMaster, data.data() + done, data.size() - done);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                throw std::runtime_error("pty write failed");
            if (n > 0)
                done += static_cast<std::size_t>(n);
        }
    }
    void Write(const std::string& data) const {
        Write(std::vector<std::uint8_t>(data.begin(), data.end()));
    }

    // Writes `data` from a thread of its own until all is written or `stop` is set;
    // a full line never blocks it, so a test that gives up can always join it.
    std::thread WriteInBackground(std::vector<std::uint8_t> data,
                                  const std::atomic<bool>& stop) const {
        ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
        return std::thread([this, data = std::move(data), &stop] {
            std::size_t done = 0;
            while (!stop && done < data.size()) {
                const ssize_t n = ::write(FMaster, data.data() + done, data.size() - done);
                if (n > 0)
                    done += static_cast<std::size_t>(n);
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }

    // Whatever the slave side sent back within `ms` milliseconds.
    std::string ReadBack(int ms) const {
        std::string got;
        pollfd p{FMaster, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            const ssize_t n = ::read(FMaster, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Like pulling a USB adapter: the slave's reads then fail or return 0.
    void CloseMaster() {
        if (FMaster >= 0)
            ::close(FMaster);
        FMaster = -1;
    }
    void CloseHolder() {
        if (FHolder >= 0)
            ::close(FHolder);
        FHolder = -1;
    }

  private:
    int FMaster = -1;
    int FHolder = -1;
    std::string FSlavePath;
};

} // namespace lumetra::test
