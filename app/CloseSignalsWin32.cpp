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

// Posts the close to the instance, if there is one; false when there is not.
bool PostClose() {
    const std::lock_guard<std::mutex> guard(gLock);
    TCloseSignals* instance = gInstance;
    if (!instance)
        return false;
    QMetaObject::invokeMethod(
        instance, [instance] { instance->Deliver(); }, Qt::QueuedConnection);
    return true;
}

// The mark of a running copy and the installer's request to close, with the
// thread that waits for the request. The mark is never given back: the system
// takes it when the process has ended, once nothing of the program (its own
// file, the DLLs) is in use any more.
struct TInstallerRequest {
    HANDLE Running = nullptr;
    HANDLE Request = nullptr;
    HANDLE Stop = nullptr;
    std::thread Waiter;
};
TInstallerRequest gInstaller;

// Runs on a thread the system makes for it. For closing the console, log-off and
// shut-down the process ends when this returns, so it waits (the system allows a
// few seconds) until the teardown is over.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (!PostClose())
        return FALSE; // after the window is gone: the system's default, the end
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
    if (!gInstaller.Running)
        gInstaller.Running = ::CreateMutexW(nullptr, FALSE, kRunningMutex);
    // Manual reset: every copy sees it; the installer resets it when they are gone.
    gInstaller.Request = ::CreateEventW(nullptr, TRUE, FALSE, kCloseRequest);
    gInstaller.Stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (gInstaller.Request && gInstaller.Stop)
        gInstaller.Waiter = std::thread([] {
            const HANDLE either[] = {gInstaller.Stop, gInstaller.Request};
            if (::WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
                PostClose();
        });
}

TCloseSignals::~TCloseSignals() {
    {
        const std::lock_guard<std::mutex> guard(gLock);
        gInstance = nullptr;
    }
    gDone = true;
    if (gInstaller.Waiter.joinable()) {
        ::SetEvent(gInstaller.Stop);
        gInstaller.Waiter.join();
    }
    for (HANDLE* handle : {&gInstaller.Request, &gInstaller.Stop})
        if (*handle) {
            ::CloseHandle(*handle);
            *handle = nullptr;
        }
}

void TCloseSignals::Deliver() {
    if (FOnClose)
        FOnClose();
}

} // namespace lumetra
