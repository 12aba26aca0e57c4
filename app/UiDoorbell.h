// Wakes the UI thread from another thread: Ring() may be called on any thread and
// never blocks; the callback then runs once, soon, on the thread that owns the
// doorbell (the UI thread), for one or several rings.
//
// On POSIX it is a non-blocking pipe watched by the event loop, so every ring is
// one small write and nothing is allocated per ring; elsewhere a queued call.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>

class QSocketNotifier;

namespace lumetra {

class TUiDoorbell final : public QObject {
  public:
    explicit TUiDoorbell(std::function<void()> onRing, QObject* parent = nullptr);
    ~TUiDoorbell() override;
    void Ring();

  private:
    void Answer();

    std::function<void()> FOnRing;
    std::atomic<bool> FRung{false}; // a ring is on its way: later rings add nothing
    int FRead = -1;
    int FWrite = -1;
    QSocketNotifier* FNotifier = nullptr;
};

} // namespace lumetra
