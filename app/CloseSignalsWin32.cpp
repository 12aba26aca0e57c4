#include "CloseSignals.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace lumetra {

namespace {

// The instance, guarded by gLock: the handler posts to it only while it holds
// the lock, so the object cannot go between the look and the post (a posted
// call whose object has gone since is dropped by Qt).
std::mutex gLock;
TCloseSignals* gInstance = nullptr;
std::atomic<bool> gDone{false};

// Runs on a thread the system makes for it. For closing the console, log-off and
// shut-down the process ends when this returns, so it waits (the system allows a
// few seconds) until the teardown is over.
BOOL WINAPI OnConsoleControl(DWORD event) {
    {
        const std::lock_guard<std::mutex> guard(gLock);
        TCloseSignals* instance = gInstance;
        if (!instance)
            return FALSE; // after the window is gone: the system's default, the end
        QMetaObject::invokeMethod(
            instance, [instance] { instance->Deliver(); }, Qt::QueuedConnection);
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        for (int i = 0; i < 450 && !gDone; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return TRUE;
}

} // namespace

TCloseSignals::TCloseSignals(std::function<void()> onClose, QObject* parent)
    : QObject(parent), FOnClose(std::move(onClose)) {
    {
        const std::lock_guard<std::mutex> guard(gLock);
        gInstance = this;
    }
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TCloseSignals::~TCloseSignals() {
    {
        const std::lock_guard<std::mutex> guard(gLock);
        gInstance = nullptr;
    }
    gDone = true;
}

void TCloseSignals::Deliver() {
    if (FOnClose)
        FOnClose();
}

} // namespace lumetra
