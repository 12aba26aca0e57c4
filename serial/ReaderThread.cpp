#include "ReaderThread.h"

#include <chrono>

namespace lumetra {

namespace {
using TClock = std::chrono::steady_clock;

// How long each side spins for the other before it blocks. The reader needs a
// couple of microseconds to fetch the next byte, so while bytes stream in, the UI
// thread picks them up without going back through its event loop, and the reader
// rarely sleeps in the kernel. Both are far below the 1 ms idle poll.
constexpr auto kUiLinger = std::chrono::microseconds(50);
constexpr auto kReaderSpin = std::chrono::microseconds(50);
// The longest the UI thread stays in one ServeHandOver call.
constexpr auto kUiBudget = std::chrono::milliseconds(4);

// One step of a spin wait. It yields the core rather than just pausing: on a
// machine with fewer free cores than busy threads, the other side may need this
// very core to make the progress the spinner waits for.
void CpuRelax() {
    std::this_thread::yield();
}
} // namespace

XInterface::XInterface(TSerialPort& port, const std::atomic<bool>& terminated, TConsumer consumer,
                       TWake wake)
    : FPort(port), FTerminated(terminated), FConsumer(std::move(consumer)), FWake(std::move(wake)) {
    FThread = std::thread([this] { Execute(); });
}

XInterface::~XInterface() {
    WaitFor();
}

void XInterface::Execute() {
    while (!FTerminated.load()) {
        if (FSuspended.load()) {
            std::unique_lock<std::mutex> lock(FStateLock);
            FStateChanged.wait(lock, [this] { return !FSuspended.load() || FTerminated.load(); });
            continue;
        }
        std::uint32_t got = 0;
        const bool ok = FPort.ReadByte(FByte, got);
        if (ok && got != 0)
            HandOver();
        if (!ok)
            FPort.IdleWait();
    }
    FFinished.store(true);
}

void XInterface::HandOver() {
    FPending.store(true);
    if (!FUiServing.load())
        FWake();
    const auto spinUntil = TClock::now() + kReaderSpin;
    while (FPending.load()) {
        if (TClock::now() >= spinUntil) {
            std::unique_lock<std::mutex> lock(FStateLock);
            FStateChanged.wait(lock, [this] { return !FPending.load(); });
            break;
        }
        CpuRelax();
    }
}

void XInterface::DeliverByte() {
    FConsumer(FByte);
}

bool XInterface::DeliverPending() {
    if (!FPending.load())
        return false;
    DeliverByte();
    Signal([this] { FPending.store(false); });
    return true;
}

int XInterface::ServeHandOver() {
    int served = 0;
    FUiServing.store(true);
    const auto start = TClock::now();
    auto last = start;
    while (!FSuspended.load()) {
        if (DeliverPending()) {
            ++served;
            last = TClock::now();
            if (last - start >= kUiBudget)
                break;
            continue;
        }
        if (TClock::now() - last >= kUiLinger || FFinished.load())
            break;
        CpuRelax();
    }
    FUiServing.store(false);
    // A byte that came while we were leaving would find no wake-up coming: post one.
    if (FPending.load() && !FSuspended.load())
        FWake();
    return served;
}

void XInterface::Suspend() {
    FSuspended.store(true);
}

void XInterface::Resume() {
    Signal([this] { FSuspended.store(false); });
    if (FPending.load())
        FWake();
}

void XInterface::WaitFor() {
    if (!FThread.joinable())
        return;
    Resume();
    FPort.Kick();
    while (!FFinished.load()) {
        if (!DeliverPending())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    FThread.join();
}

} // namespace lumetra
