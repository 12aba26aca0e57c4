#include "WakeupPipe.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace lumetra {

TWakeupPipe::TWakeupPipe() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        FRead = fds[0];
        FWrite = fds[1];
    }
}

TWakeupPipe::~TWakeupPipe() {
    if (FRead >= 0)
        ::close(FRead);
    if (FWrite >= 0)
        ::close(FWrite);
}

bool TWakeupPipe::Kick() {
    const char one = 1;
    // A full pipe has been kicked already.
    return FWrite >= 0 && (::write(FWrite, &one, 1) == 1 || errno == EAGAIN);
}

void TWakeupPipe::Drain() {
    char drain[64];
    // A short read has emptied the pipe: no second call just to hear it is empty.
    ssize_t got = 0;
    do
        got = FRead >= 0 ? ::read(FRead, drain, sizeof drain) : -1;
    while (got == static_cast<ssize_t>(sizeof drain));
}

bool TWakeupPipe::Wait(std::chrono::microseconds time) {
    if (FRead < 0) {
        std::this_thread::sleep_for(time);
        return false;
    }
    // ppoll: a frame's wait must not be rounded up to the next millisecond.
    const auto us = std::max<std::int64_t>(time.count(), 0);
    const timespec limit{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    pollfd p{FRead, POLLIN, 0};
    if (::ppoll(&p, 1, &limit, nullptr) > 0 && (p.revents & POLLIN)) {
        Drain();
        return true;
    }
    return false;
}

} // namespace lumetra
