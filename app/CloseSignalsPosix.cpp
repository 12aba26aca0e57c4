#include "CloseSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace lumetra {

namespace {

// Written by the signal handler (all it may safely do), read on the UI thread.
// Open until the process ends: a handler that is running on another thread
// when the object goes must still write into this pipe, never into a
// descriptor that has been closed and perhaps reused for a file.
int gSignalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnCloseSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TCloseSignals::TCloseSignals(std::function<void()> onClose, QObject* parent)
    : QObject(parent), FOnClose(std::move(onClose)) {
    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the default actions stay: the program still ends
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { Deliver(); });
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

TCloseSignals::~TCloseSignals() {
    // From here a signal ends the program the default way again.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    // What came meanwhile is not delivered any more (the pipe stays, see above).
    char buffer[64];
    while (gSignalPipe[0] >= 0 && ::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
    }
}

void TCloseSignals::Deliver() {
    char buffer[64];
    while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    if (FOnClose)
        FOnClose();
}

} // namespace lumetra
