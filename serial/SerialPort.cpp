#include "SerialPort.h"

#include <algorithm>
#include <utility>

namespace lumetra {

std::unique_lock<std::mutex> TSerialPort::TakeHandleLock() {
    // Wake a reader that waits on the old handle, so that it lets go of the lock.
    ++FChanging;
    FWaker.Kick();
    std::unique_lock<std::mutex> guard(FHandleLock);
    --FChanging;
    return guard;
}

TPortHandle TSerialPort::Handle() const {
    return FLine ? FLine->Handle() : kInvalidPort;
}

void TSerialPort::Notify() {
    if (FReport.TakeChanged() && FOnStatus)
        FOnStatus();
}

void TSerialPort::OpenPort(const TPortSettings& settings) {
    FSettings = settings;
    OpenPort();
}

void TSerialPort::OpenPort() {
    ClosePort();
    std::string message;
    {
        const auto guard = TakeHandleLock();
        FLine = MakePortLine(FSettings, FReport);
        message = FLine->Open();
    }
    Notify();
    if (!message.empty() && FOnMessage)
        FOnMessage(message);
}

void TSerialPort::ClosePort() {
    {
        const auto guard = TakeHandleLock();
        FLine.reset();
        const TPortState state = FReport.Status().State;
        if (state == TPortState::Connected || state == TPortState::Waiting ||
            state == TPortState::Ended)
            FReport.SetStatus(TPortStatus{});
    }
    Notify();
}

bool TSerialPort::ReadBytes(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
                            std::uint32_t& queued) {
    got = 0;
    queued = 0;
    bool ok = false;
    {
        std::lock_guard<std::mutex> guard(FHandleLock);
        if (FLine)
            ok = FLine->Read(buffer, size, got, queued);
    }
    Notify();
    return ok;
}

bool TSerialPort::ReadQueuedNow(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got) {
    got = 0;
    // The port changes only on this thread, so the lock is the reader's if taken.
    std::unique_lock<std::mutex> guard(FHandleLock, std::try_to_lock);
    return guard.owns_lock() && FLine && FLine->ReadNow(buffer, size, got);
}

void TSerialPort::Gather(const TGather& gather) {
    const auto start = TClock::now();
    const auto last = start + gather.AtMost;
    auto until = start + gather.AtLeast;
    while (true) {
        if (gather.NotBefore)
            until = std::max(until, gather.NotBefore());
        until = std::min(until, last);
        // Rounded up, so that the wait never ends early, to the microsecond: a
        // whole millisecond more would be a sixteenth of a frame.
        const auto left = std::chrono::ceil<std::chrono::microseconds>(until - TClock::now());
        if (left.count() <= 0 || FWaker.Wait(left))
            return;
    }
}

void TSerialPort::IdleWait(const TGather& gather) {
    if (FChanging.load() == 0) {
        std::unique_lock<std::mutex> guard(FHandleLock, std::try_to_lock);
        if (guard.owns_lock() && FChanging.load() == 0) {
            bool coming = false;
            if (FLine)
                coming = FLine->Idle(FWaker, gather.WaitForBytes);
            else
                PortIdleWait(kInvalidPort, FWaker); // no port open: a pause a kick cuts short
            if (coming) {
                // Let more of them gather, without the lock.
                guard.unlock();
                Gather(gather);
            }
            if (guard.owns_lock())
                guard.unlock();
            Notify();
            return;
        }
    }
    // The UI thread is changing the port: step aside for it.
    PortIdleSleep();
}

} // namespace lumetra
