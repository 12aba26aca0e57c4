#include "FeedSink.h"

#include "pty/PseudoTerminal.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace lumetra::tool {

namespace {

enum class TReady { Yes, NotYet, Never };

// Writes all of `data` to `fd`, asking `ready` before each write whether the
// descriptor takes more; an interrupted write, or one that would block on a
// descriptor `ready` said was ready, is tried again.
template <typename Ready>
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, Ready ready) {
    while (size > 0) {
        const TReady state = ready();
        if (state == TReady::Never)
            return false;
        if (state == TReady::NotYet)
            continue;
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

class TStdoutSink final : public TSink {
  public:
    bool Write(const std::uint8_t* data, std::size_t size) override {
        return WriteAll(STDOUT_FILENO, data, size, [] { return TReady::Yes; });
    }
};

class TPtySink final : public TSink {
  public:
    TPtySink() {
        // Binary from the start, so that nothing is echoed or translated before the
        // reader has set the line up itself.
        FPty.MakeRaw();
        // Writes never block: a reader that closes its end in the middle of the
        // stream must end the run, not leave it waiting on a full line for good.
        ::fcntl(FPty.Master(), F_SETFL, ::fcntl(FPty.Master(), F_GETFL) | O_NONBLOCK);
        // Open and close the far end once, so that its state reads "hung up" until
        // a reader opens it.
        const int probe = ::open(FPty.FarEnd().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (probe >= 0)
            ::close(probe);
        std::cout << FPty.FarEnd() << std::endl;
        while (FPty.FarEndClosed())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Give the reader a moment to set the line up (and purge it) before sending.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    bool Write(const std::uint8_t* data, std::size_t size) override {
        return WriteAll(FPty.Master(), data, size, [this] {
            pollfd p{FPty.Master(), POLLOUT, 0};
            if (::poll(&p, 1, 100) < 0 && errno != EINTR)
                return TReady::Never;
            // A hang-up: the reader has closed its end, and nobody will read the rest.
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                return TReady::Never;
            return (p.revents & POLLOUT) ? TReady::Yes : TReady::NotYet;
        });
    }
    void Finish() override {
        // Keep the line up until the reader closes it: it may not have read all yet.
        while (!FPty.FarEndClosed())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

  private:
    TPseudoTerminal FPty;
};

} // namespace

bool PtyAvailable() {
    return true;
}

std::unique_ptr<TSink> MakePtySink() {
    return std::make_unique<TPtySink>();
}

std::unique_ptr<TSink> MakeStdoutSink() {
    return std::make_unique<TStdoutSink>();
}

} // namespace lumetra::tool
