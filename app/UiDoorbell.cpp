/*
 * Carries rings from other threads to the owner's event loop by a pipe, or by a queued call where
 * there is no pipe or the write fails.
 */
#include "UiDoorbell.h"

#ifndef _WIN32
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lumetra {

TUiDoorbell::TUiDoorbell(std::function<void()> onRing, QObject* parent)
    : QObject(parent), FOnRing(std::move(onRing)) {
#ifndef _WIN32
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        FRead = fds[0];
        FWrite = fds[1];
        FNotifier = new QSocketNotifier(FRead, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, [this] { Answer(); });
    }
#endif
}

TUiDoorbell::~TUiDoorbell() {
#ifndef _WIN32
    delete FNotifier;
    if (FRead >= 0)
        ::close(FRead);
    if (FWrite >= 0)
        ::close(FWrite);
#endif
}

void TUiDoorbell::Ring() {
    if (FRung.exchange(true))
        return;
#ifndef _WIN32
    if (FWrite >= 0) {
        const char one = 1;
        if (::write(FWrite, &one, 1) == 1)
            return;
    }
#endif
    QMetaObject::invokeMethod(
        this, [this] { Answer(); }, Qt::QueuedConnection);
}

void TUiDoorbell::Answer() {
#ifndef _WIN32
    char drain[64];
    while (FRead >= 0 && ::read(FRead, drain, sizeof drain) > 0) {
    }
#endif
    // Lowered after the drain, or a new ring's byte could be swallowed with the flag still up, and
    // before the callback, so that a ring during it brings another call.
    FRung.store(false);
    FOnRing();
}

} // namespace lumetra
