// Ending the program from outside, as a close of the window: when the system asks
// the program to end (SIGTERM, SIGINT, SIGHUP on POSIX: `kill`, Ctrl+C, a log-out;
// Ctrl+C, Ctrl+Break, closing the console, log-off and shut-down on Windows), the
// handler given here runs on the UI thread, so the window tears down in its usual
// order (settings written, reader stopped, port closed) as after Escape.
//
// On Windows the installer and the uninstaller ask too: every copy of the
// program holds the mutex kRunningMutex while it runs (so that they see one is
// running) and closes when they set the event kCloseRequest, a close that, like
// a signal's, also closes the boxes the program has open.
//
// Made once by the program entry, on the UI thread, before the main window, and
// kept until after it is gone. One per process. CloseSignalsPosix.cpp (a pipe
// written by the signal handler, read through a QSocketNotifier) and
// CloseSignalsWin32.cpp (a console control handler; a thread waiting for the
// installer's event) implement it.
#pragma once

#include <QObject>

#include <functional>

namespace lumetra {

// The names packaging/windows/lumetra-printer.nsi looks for, in the session's own
// namespace (the installer runs for the same user, in the same session).
inline constexpr const wchar_t* kRunningMutex = L"lumetra-printer.running";
inline constexpr const wchar_t* kCloseRequest = L"lumetra-printer.close";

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
