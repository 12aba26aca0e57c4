// A real pseudo-terminal for serial tests: the test writes into the master end,
// the code under test opens the slave end by its path like any serial device.
#pragma once

#include "pty/PseudoTerminal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumetra::test {

class TPty {
  public:
    // Holding the far end open keeps the line up between opens by the code under test.
    TPty() : FPty(true) {}

    const std::string& SlavePath() const { return FPty.FarEnd(); }
    int Master() const { return FPty.Master(); }
    int Holder() const { return FPty.Holder(); }

    // Writes everything, waiting while the line's buffer is full.
    void Write(const std::vector<std::uint8_t>& data) const {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(Master(), data.data() + done, data.size() - done);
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
        ::fcntl(Master(), F_SETFL, ::fcntl(Master(), F_GETFL) | O_NONBLOCK);
        return std::thread([this, data = std::move(data), &stop] {
            std::size_t done = 0;
            while (!stop && done < data.size()) {
                const ssize_t n = ::write(Master(), data.data() + done, data.size() - done);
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
        pollfd p{Master(), POLLIN, 0};
        while (::poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            const ssize_t n = ::read(Master(), buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    // What the slave side sent back once `count` bytes have come (fewer when
    // `limitMs` pass first), and whatever came with them.
    std::string ReadBack(std::size_t count, int limitMs) const {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        pollfd p{Master(), POLLIN, 0};
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            const int ready =
                ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(1, left.count())));
            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;
            if (ready < 0 || !(p.revents & POLLIN))
                break;
            char buf[256];
            const ssize_t n = ::read(Master(), buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got + ReadBack(0);
    }

    // Like pulling a USB adapter: the slave's reads then fail or return 0.
    void CloseMaster() { FPty.CloseMaster(); }
    void CloseHolder() { FPty.ReleaseFarEnd(); }

  private:
    TPseudoTerminal FPty;
};

// A new pty whose slave is `path` (a number let go a moment ago), or none when the
// kernel does not hand that number out within 20 s (another program holds it).
// The lowest free number comes first, so lower ones are held while trying.
inline std::unique_ptr<TPty> PtyNumbered(const std::string& path) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        std::vector<std::unique_ptr<TPty>> lower;
        for (int i = 0; i < 64; ++i) {
            auto pty = std::make_unique<TPty>();
            if (pty->SlavePath() == path)
                return pty;
            lower.push_back(std::move(pty));
        }
        lower.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

} // namespace lumetra::test
