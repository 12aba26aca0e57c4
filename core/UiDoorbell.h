// Wakes the UI thread from another thread: Ring() may be called on any thread and
// never blocks; the callback then runs once, soon, on the thread that owns the
// doorbell (the UI thread), for one or several rings.
//
// On POSIX it is a wake-up pipe watched by the event loop, so every ring is one
// small write and nothing is allocated per ring; elsewhere a queued call.
#pragma once

#include "wakeup/WakeupPipe.h"

#include <QObject>

#include <atomic>
#include <functional>

namespace lumetra {

class TUiDoorbell final : public QObject {
  public:
    explicit TUiDoorbell(std::function<void()> onRing, QObject* parent = nullptr);
    void Ring();

  private:
    void Answer();

    std::function<void()> FOnRing;
    std::atomic<bool> FRung{false}; // a ring is on its way: later rings add nothing
    TWakeupPipe FPipe;
};

} // namespace lumetra
