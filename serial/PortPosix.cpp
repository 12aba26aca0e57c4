// POSIX backend of the port layer, over termios.
#include "PortLayer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace lumetra {

namespace {

bool IsComName(const std::string& name) {
    // The length test comes first, so the indexing stays in range. "COM0" and "COM10" are no match
    // and pass through PortDevicePath as they are.
    return name.size() == 4 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
           std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
           std::toupper(static_cast<unsigned char>(name[2])) == 'M' && name[3] >= '1' &&
           name[3] <= '9';
}

// EBUSY is how open reports a line under TIOCEXCL, EWOULDBLOCK how a non-blocking flock reports a
// lock held elsewhere; both mean another holder.
TPortFault FaultOf(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case EIO: // a serial device node with no hardware behind it
        return TPortFault::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return TPortFault::Permission;
    case EBUSY:
    case EWOULDBLOCK:
        return TPortFault::Busy;
    case EISDIR:
    case ENOTTY:
        return TPortFault::NotSerial;
    default:
        return TPortFault::Other;
    }
}

#if !defined(__linux__)
// `known` has to be checked before the result is used: B0 is itself a valid speed value, and
// setting it hangs up the line.
speed_t SpeedFor(std::int32_t baud, bool& known) {
    known = true;
    switch (baud) {
    case 50:
        return B50;
    case 75:
        return B75;
    case 110:
        return B110;
    case 134:
        return B134;
    case 150:
        return B150;
    case 200:
        return B200;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
#ifdef B460800
    case 460800:
        return B460800;
#endif
#ifdef B921600
    case 921600:
        return B921600;
#endif
    default:
        known = false;
        return B0;
    }
}
#endif

int Fd(TPortHandle port) {
    return static_cast<int>(port);
}

} // namespace

#if defined(__linux__)
// PortSpeedLinux.cpp: termios2 cannot share a file with <termios.h>.
bool LinuxSetSpeed(int fd, std::int32_t baud);
#endif

std::string PortDevicePath(const std::string& name, const std::string& deviceFolder) {
    // The digit drops by one because ttyS counts from 0: "COM3" has '3', which becomes '2', giving
    // ttyS2.
    if (IsComName(name))
        return deviceFolder + "/ttyS" + std::string(1, static_cast<char>(name[3] - 1));
    return name;
}

std::string PortResolvedDevice(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    return ec ? path : target.string();
}

const char* PortPermissionAdvice() {
    return "You are not allowed to use this device. Add yourself to the \"dialout\" group "
           "(sudo adduser $USER dialout), then log out and in again.";
}

TPortHandle PortOpen(const std::string& name, TPortFault* fault) {
    TPortFault ignored;
    // Gives the code below a place to write the reason even when the caller passed no pointer.
    TPortFault& why = fault ? *fault : ignored;
    why = TPortFault::None;
    if (name.empty()) {
        why = TPortFault::NotFound;
        return kInvalidPort;
    }
    const std::string path = PortDevicePath(name);
    // Never create, never become the controlling terminal; non-blocking so that a
    // device without carrier cannot hang the open or a read.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = FaultOf(errno);
        return kInvalidPort;
    }
    struct stat st {};
    // isatty is needed besides the character device test: /dev/null passes the latter but is no
    // terminal, and the termios calls would fail on it.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        why = TPortFault::NotSerial;
        ::close(fd);
        return kInvalidPort;
    }
    // No sharing: the flock holds against privileged processes and against
    // ourselves, TIOCEXCL keeps others from opening the device at all. The lock
    // comes first, so a refused open never clears another holder's exclusivity.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close, which may overwrite it.
        why = FaultOf(errno);
        ::close(fd);
        return kInvalidPort;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        why = FaultOf(errno);
        ::close(fd);
        return kInvalidPort;
    }
    // The descriptor stays non-blocking for its whole life, which is why PortWrite has to handle
    // EAGAIN. The flock goes when PortClose closes it.
    return fd;
}

bool PortSetQueues(TPortHandle port, std::int32_t, std::int32_t) {
    return port != kInvalidPort;
}

bool PortSetLine(TPortHandle port, std::int32_t baud) {
    termios tio{};
    if (::tcgetattr(Fd(port), &tio) != 0)
        return false;
    // A Windows port is always binary: the same here. Nothing is echoed back to
    // the calculator side, and XON/XOFF are print data, not flow control.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    // CLOCAL ignores the modem status lines, so a cable without carrier detect still works; CREAD
    // turns the receiver on.
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    // With both at 0 a read takes what is queued and returns at once, waiting for neither a
    // minimum count nor a timer.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
#if defined(__linux__)
    if (::tcsetattr(Fd(port), TCSANOW, &tio) != 0)
        return false;
    // The speed goes last, on top of the format written above. If the rate is refused the answer
    // is false, though the new format is already in force.
    return LinuxSetSpeed(Fd(port), baud);
#else
    bool known = false;
    const speed_t speed = SpeedFor(baud, known);
    if (known) {
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
    }
    // For an unknown rate `tio` still holds the speeds tcgetattr read, so the format is written at
    // the old speed and the answer is false.
    return ::tcsetattr(Fd(port), TCSANOW, &tio) == 0 && known;
#endif
}

void PortPurge(TPortHandle port) {
    ::tcflush(Fd(port), TCIOFLUSH);
}

bool PortQueuedBytes(TPortHandle port, std::uint32_t& count) {
    count = 0;
    if (port == kInvalidPort)
        return false;
    int queued = 0;
    // The sign is checked before the conversion, as a negative count would turn into a huge
    // unsigned one.
    if (::ioctl(Fd(port), FIONREAD, &queued) != 0 || queued < 0)
        return false;
    count = static_cast<std::uint32_t>(queued);
    return true;
}

bool PortReadBytes(TPortHandle port, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got) {
    got = 0;
    const ssize_t n = ::read(Fd(port), buffer, size);
    if (n < 0)
        return false;
    got = static_cast<std::uint32_t>(n);
    return true;
}

bool PortWrite(TPortHandle port, const std::uint8_t* data, std::size_t size) {
    // A write may take only part: of 10 bytes it may accept 4, then `data` moves on by 4 and 6
    // remain for the next round.
    while (size > 0) {
        const ssize_t n = ::write(Fd(port), data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The transmit queue is full or a signal came in. The poll ends when there is room or
            // after a second, and either way the write is tried again; the number of rounds has no
            // limit.
            pollfd p{Fd(port), POLLOUT, 0};
            if (::poll(&p, 1, 1000) < 0 && errno != EINTR)
                return false;
        } else {
            // Any other error, or a write that took nothing, ends the call; earlier rounds may
            // already have sent part of the data.
            return false;
        }
    }
    return true;
}

void PortDrain(TPortHandle port) {
    ::tcdrain(Fd(port));
}

bool PortLost(TPortHandle port) {
    if (port == kInvalidPort)
        return false;
    pollfd p{Fd(port), POLLIN, 0};
    // A zero timeout makes this a look, not a wait. poll reports hang-up and errors even though
    // only POLLIN is asked for.
    if (::poll(&p, 1, 0) < 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
        return true;
    // A hung-up terminal refuses its ioctls; a live one answers them.
    int queued = 0;
    // errno is only looked at after the ioctl has failed, so it is never a stale value. Failures
    // other than these two do not count as a lost device.
    return ::ioctl(Fd(port), FIONREAD, &queued) != 0 && (errno == EIO || errno == ENXIO);
}

void PortClose(TPortHandle port) {
    if (port == kInvalidPort)
        return;
    // TIOCEXCL belongs to the line, not to our descriptor: left set, it would
    // keep every unprivileged open out (ours too) while anyone else holds the line.
    ::ioctl(Fd(port), TIOCNXCL);
    ::close(Fd(port));
}

void PortIdleSleep() {
    // One million nanoseconds is 1 ms. nanosleep writes the time left back into `pause`, so a
    // signal does not make the sleep start over.
    timespec pause{0, 1000000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

bool PortIdleWait(TPortHandle port, TWakeupPipe& waker, int limitMs) {
    // poll skips a negative descriptor, so without a waker a kick would go unnoticed for the whole
    // limit; the short sleep keeps the reader responsive.
    if (waker.Fd() < 0) {
        PortIdleSleep();
        return false;
    }
    pollfd fds[2] = {{waker.Fd(), POLLIN, 0}, {Fd(port), POLLIN, 0}};
    // The waker sits in the first slot so that a count of 1 leaves out only the port; with no port
    // open this is still a wait that a kick can end.
    const nfds_t count = port == kInvalidPort ? 1 : 2;
    // The clamp also rules out a negative limit, which poll takes as forever: -1 becomes 1, and
    // 1000 becomes 250.
    const int ready = ::poll(fds, count, std::clamp(limitMs, 1, kIdleWaitLimitMs));
    // The kick is consumed here; left in the pipe, it would end every later wait at once.
    if (ready > 0 && (fds[0].revents & POLLIN))
        waker.Drain();
    // Arrived bytes, a kick and a timeout all answer false; the caller finds out about bytes by
    // polling the port again.
    return ready > 0 && count == 2 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL));
}

} // namespace lumetra
