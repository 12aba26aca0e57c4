// Waiting on Qt's event loop for a condition, in tests with or without a window.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace lumetra::test {

// How long a test waits for something the window system or the window does in
// its own time (the focus, a popup, a paint, a message box). Only a fault runs
// into it, so it is generous: the tests also run on two loaded cores, under the
// sanitizers and a window manager.
inline constexpr int kWindowEventLimitMs = 60000;

// Runs the event loop until `done` holds or `ms` pass; false on time-out.
template <typename Pred> bool PumpUntil(Pred done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

inline void PumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    PumpUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

} // namespace lumetra::test
