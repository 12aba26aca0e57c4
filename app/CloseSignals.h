// Ending the program from outside, as a close of the window: when the system asks
// the program to end (SIGTERM, SIGINT, SIGHUP on POSIX: `kill`, Ctrl+C, a log-out;
// Ctrl+C, Ctrl+Break, closing the console, log-off and shut-down on Windows), the
// handler given here runs on the UI thread, so the window tears down in its usual
// order (settings written, reader stopped, port closed) as after Escape.
//
// Made once by the program entry, on the UI thread, before the main window, and
// kept until after it is gone. One per process. CloseSignalsPosix.cpp (a pipe
// written by the signal handler, read through a QSocketNotifier) and
// CloseSignalsWin32.cpp (a console control handler) implement it.
#pragma once

#include <QObject>

#include <functional>

namespace lumetra {

class TCloseSignals final : public QObject {
  public:
    explicit TCloseSignals(std::function<void()> onClose, QObject* parent = nullptr);
    ~TCloseSignals() override;

    // Runs the handler; on the UI thread, called by the platform side only.
    void Deliver();

  private:
    std::function<void()> FOnClose;
};

} // namespace lumetra
