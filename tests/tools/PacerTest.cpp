#include "tools/Pacer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumetra;

namespace {

// A clock that only moves when told to sleep.
struct TFakeClock final : TClock {
    TTime Current{1000};
    std::vector<TTime> Sleeps;
    TTime Now() override { return Current; }
    void SleepUntil(TTime when) override {
        Sleeps.push_back(when);
        Current = when;
    }
};

} // namespace

TEST(Pacer, SchedulesEachByteAtTheLineRate) {
    struct Case {
        long baud;
        std::vector<std::int64_t> dueNs; // bytes 0, 1, 2, 1000 after the start
    };
    const Case cases[] = {
        {9600, {0, 1041666, 2083333, 1041666666}},
        {115200, {0, 86805, 173611, 86805555}},
        {300, {0, 33333333, 66666666, 33333333333}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        TFakeClock clock;
        TPacer pacer(clock, c.baud);
        const std::uint64_t indices[] = {0, 1, 2, 1000};
        for (std::size_t i = 0; i < 4; ++i) {
            pacer.WaitForByte(indices[i]);
            EXPECT_EQ(clock.Current.count() - 1000, c.dueNs[i]) << "byte " << indices[i];
        }
        EXPECT_EQ(clock.Sleeps.size(), 3u); // the first byte goes at once
    }
}

TEST(Pacer, DoesNotSleepWhenBehindAndDoesNotDrift) {
    TFakeClock clock;
    TPacer pacer(clock, 9600);
    pacer.WaitForByte(0);
    clock.Current += std::chrono::milliseconds(50); // the writer was slow
    pacer.WaitForByte(1);
    pacer.WaitForByte(2);
    EXPECT_TRUE(clock.Sleeps.empty());
    pacer.WaitForByte(9600); // ten seconds' worth after the start, not after the delay
    EXPECT_EQ(clock.Current.count() - 1000, 10'000'000'000);
}
