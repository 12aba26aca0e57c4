// Paces bytes at the line rate of a serial link: 10 bits a byte (start, 8 data,
// stop), so at `baud` bits per second byte i is due i x 10 / baud seconds after the
// first. The clock is injected, so the schedule can be checked without waiting.
#pragma once

#include <chrono>
#include <cstdint>

namespace lumetra {

class TClock {
  public:
    using TTime = std::chrono::nanoseconds; // since an arbitrary start
    virtual TTime Now() = 0;
    virtual void SleepUntil(TTime when) = 0;

  protected:
    ~TClock() = default;
};

// The real, monotonic clock.
class TSteadyClock final : public TClock {
  public:
    TTime Now() override;
    void SleepUntil(TTime when) override;
};

class TPacer {
  public:
    TPacer(TClock& clock, std::int64_t baud) : FClock(clock), FBaud(baud > 0 ? baud : 1) {}
    // Waits until byte `index` (0 for the first) is due.
    void WaitForByte(std::uint64_t index);
    TClock::TTime DueTime(std::uint64_t index) const;

  private:
    TClock& FClock;
    std::int64_t FBaud;
    bool FStarted = false;
    TClock::TTime FStart{};
};

} // namespace lumetra
