// Line speed on Linux through termios2, which takes any rate as a number
// (BOTHER) instead of one of the fixed Bxxx codes. Kept apart from PortPosix.cpp
// because <asm/termbits.h> and <termios.h> define the same names.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <cstdlib>

namespace lumetra {

namespace {
// The rates that have a code of their own: set that way, so that tools which
// read the line with the old calls (stty, tcgetattr) still see them.
speed_t CodeFor(std::int32_t baud) {
    struct TCode {
        std::int32_t Baud;
        speed_t Code;
    };
    static constexpr TCode codes[] = {
        {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const TCode& c : codes)
        if (c.Baud == baud)
            return c.Code;
    return BOTHER;
}
} // namespace

// Sets both directions to `baud` and reads the result back: a driver that cannot
// make the rate keeps its old one or rounds it. A UART tolerates about 2% between
// the two ends; a rate further off than that counts as refused.
bool LinuxSetSpeed(int fd, std::int32_t baud) {
    if (baud <= 0)
        return false;
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    const speed_t code = CodeFor(baud);
    tio.c_cflag |= code | (code << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    if (::ioctl(fd, TCSETS2, &tio) != 0)
        return false;
    termios2 now{};
    if (::ioctl(fd, TCGETS2, &now) != 0)
        return false;
    const long off = std::labs(static_cast<long>(now.c_ospeed) - baud);
    return off * 50 <= baud;
}

} // namespace lumetra
