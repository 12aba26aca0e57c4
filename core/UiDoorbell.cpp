/*
 * FRung lets one ring through until Answer() clears it; that ring travels by the pipe, or by a
 * queued call when the kick fails.
 */
#include "UiDoorbell.h"

#include <QSocketNotifier>

namespace lumetra {

TUiDoorbell::TUiDoorbell(std::function<void()> onRing, QObject* parent)
    : QObject(parent), FOnRing(std::move(onRing)) {
    if (FPipe.Fd() >= 0) {
        auto* notifier = new QSocketNotifier(FPipe.Fd(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { Answer(); });
    }
}

void TUiDoorbell::Ring() {
    if (FRung.exchange(true))
        return;
    if (!FPipe.Kick())
        QMetaObject::invokeMethod(
            this, [this] { Answer(); }, Qt::QueuedConnection);
}

void TUiDoorbell::Answer() {
    FPipe.Drain();
    // Cleared before the callback, so that a ring arriving while it runs brings another answer.
    FRung.store(false);
    FOnRing();
}

} // namespace lumetra
