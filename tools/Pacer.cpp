/*
 * Holds bytes to a schedule counted from one start time, so a byte sent late shifts no later due
 * time.
 */
#include "Pacer.h"

#include <thread>

namespace lumetra {

TClock::TTime TSteadyClock::Now() {
    return std::chrono::duration_cast<TTime>(std::chrono::steady_clock::now().time_since_epoch());
}

void TSteadyClock::SleepUntil(TTime when) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(when)));
}

namespace {
// index x 10 bits x 1e9 ns / baud, exact in 64-bit integers and without drift.
TClock::TTime Offset(std::uint64_t index, std::int64_t baud) {
    constexpr std::int64_t kNsPerByteBaud = 10'000'000'000; // 10 bits x 1e9 ns
    const auto b = static_cast<std::uint64_t>(baud);
    // Taking out whole multiples of baud keeps the products small: at 9600, index 9601 gives 10 s
    // plus 1041666 ns.
    const auto whole = static_cast<std::int64_t>(index / b) * kNsPerByteBaud;
    const auto part = static_cast<std::int64_t>(index % b) * kNsPerByteBaud / baud;
    return TClock::TTime(whole + part);
}
} // namespace

TClock::TTime TPacer::DueTime(std::uint64_t index) const {
    return FStart + Offset(index, FBaud);
}

void TPacer::WaitForByte(std::uint64_t index) {
    if (!FStarted) {
        FStarted = true;
        // Back-dates the start so that the first byte waited for is due at once, whatever its
        // index.
        FStart = FClock.Now() - Offset(index, FBaud);
    }
    const TClock::TTime due = DueTime(index);
    if (FClock.Now() < due)
        FClock.SleepUntil(due);
}

} // namespace lumetra
