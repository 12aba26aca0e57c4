/*
 * Opens the master end of a new pseudo-terminal, finds the path of its far end, and optionally
 * holds that end open as well.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace lumetra {

TPseudoTerminal::TPseudoTerminal(bool holdFarEnd) {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0 ||
        ::ptsname(FMaster) == nullptr) {
        // The destructor does not run for a constructor that throws, so the descriptor is closed
        // by hand.
        if (FMaster >= 0)
            ::close(FMaster);
        throw std::runtime_error("cannot make a pseudo-terminal");
    }
    FFarEnd = ::ptsname(FMaster);
    if (holdFarEnd)
        FHolder = ::open(FFarEnd.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

TPseudoTerminal::~TPseudoTerminal() {
    CloseMaster();
    ReleaseFarEnd();
}

void TPseudoTerminal::MakeRaw() const {
    termios tio{};
    if (::tcgetattr(FMaster, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(FMaster, TCSANOW, &tio);
    }
}

// A timeout of 0 makes this a look, not a wait; poll reports POLLHUP without being asked for it.
bool TPseudoTerminal::FarEndClosed() const {
    pollfd p{FMaster, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

void TPseudoTerminal::CloseMaster() {
    if (FMaster >= 0)
        ::close(FMaster);
    // With -1 here a second call, or the destructor's, closes nothing.
    FMaster = -1;
}

void TPseudoTerminal::ReleaseFarEnd() {
    if (FHolder >= 0)
        ::close(FHolder);
    FHolder = -1;
}

} // namespace lumetra
