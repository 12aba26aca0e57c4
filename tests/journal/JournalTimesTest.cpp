// When records arrived: the writer's Time records, read back from memory and
// from the files after a restart, old journals without them, hostile times on
// disk, and the local times people type and read.
#include "journal/JournalTimes.h"
#include "DamageHelpers.h"
#include "HistoryFixture.h"
#include "journal/Journal.h"

#include <optional>
#include <string>

namespace lumetra::test {
namespace {

// A wall clock the test sets.
struct TTestClock {
    std::shared_ptr<std::uint64_t> Now = std::make_shared<std::uint64_t>(0);
    std::function<std::uint64_t()> Function() const {
        return [now = Now] { return *now; };
    }
};

std::unique_ptr<TJournal> OpenWithClock(TJournalOptions o, const TTestClock& clock) {
    o.Clock = clock.Function();
    std::string why;
    auto journal = TJournal::Open(o, why);
    EXPECT_TRUE(journal) << why;
    return journal;
}

std::size_t CountTimeRecords(TJournalSource& source) {
    std::size_t count = 0;
    TBlock block;
    for (std::uint64_t from = 0; source.ReadBlock(from, block); from = block.Next)
        count += block.Kind == TRecordKind::Time;
    return count;
}

constexpr std::uint64_t kDay = 1798106400000ull; // 2026-12-24 10:00 UTC

struct TStamped {
    TJournalPos Pos;
    std::optional<std::uint64_t> Expected;
};

TEST(JournalTimes, RecordedPerSecondAndReadBackAfterARestart) {
    TJournalOptions o;
    o.Folder = Scratch("times-restart");
    o.FlushMs = 100000;
    TTestClock clock;
    std::vector<TStamped> stamped;
    std::size_t seconds = 0;
    {
        auto journal = OpenWithClock(o, clock);
        *clock.Now = kDay;
        // The session's start takes the time of what comes first in it.
        stamped.push_back({journal->BeginSession(kDay), kDay + 250});
        // Many bytes in each of a few seconds: one Time record a second.
        for (std::uint64_t s = 0; s < 3; ++s) {
            *clock.Now = kDay + s * 1000 + 250;
            for (int i = 0; i < 500; ++i)
                stamped.push_back({journal->AppendByte('A'), *clock.Now});
            stamped.push_back({journal->AppendAdvance(), *clock.Now});
            *clock.Now += 600; // the same second: no new record
            stamped.push_back({journal->AppendByte('\n'), kDay + s * 1000 + 250});
            ++seconds;
        }
        // A clock set back an hour is recorded as it is.
        *clock.Now = kDay - 3600 * 1000;
        stamped.push_back({journal->AppendClear(), *clock.Now});
        stamped.push_back({journal->AppendByte('B'), *clock.Now});
        ++seconds;
        // Read from memory, before anything is written.
        TTimeCursor cursor(*journal);
        for (const auto& s : stamped)
            EXPECT_EQ(cursor.At(s.Pos), s.Expected);
        EXPECT_EQ(CountTimeRecords(*journal), seconds);
    }
    {
        // The next start: its own session, its own times.
        auto journal = OpenWithClock(o, clock);
        *clock.Now = kDay + 7200 * 1000;
        stamped.push_back({journal->BeginSession(*clock.Now), *clock.Now + 1500});
        *clock.Now += 1500;
        stamped.push_back({journal->AppendByte('C'), *clock.Now});
        ++seconds;
    }
    TJournalFiles files(o.Folder);
    EXPECT_EQ(CountTimeRecords(files), seconds);
    // Asked in order, backwards, and each with a fresh cursor: the same times.
    TTimeCursor forward(files);
    for (const auto& s : stamped)
        EXPECT_EQ(forward.At(s.Pos), s.Expected);
    TTimeCursor backward(files);
    for (auto it = stamped.rbegin(); it != stamped.rend(); ++it)
        EXPECT_EQ(backward.At(it->Pos), it->Expected);
    for (const auto& s : stamped) {
        TTimeCursor fresh(files);
        EXPECT_EQ(fresh.At(s.Pos), s.Expected);
    }
}

TEST(JournalTimes, KnownFarFromTheLastSecondAndAcrossSegments) {
    // One second of a fast input, in small segments of which the oldest go:
    // a time is still found near any position, whichever segment it is in.
    TJournalOptions o;
    o.Folder = Scratch("times-far");
    o.SegmentBytes = 64 * 1024;
    o.LimitBytes = 256 * 1024;
    o.FlushMs = 1;
    TTestClock clock;
    *clock.Now = kDay + 123;
    std::vector<TJournalPos> positions;
    {
        auto journal = OpenWithClock(o, clock);
        journal->BeginSession(kDay);
        for (int i = 0; i < 600 * 1024; ++i) {
            const TJournalPos pos =
                journal->AppendByte(static_cast<std::uint8_t>(i % 23 ? 'x' : '\n'));
            if (i % 4099 == 0)
                positions.push_back(pos);
        }
        journal->Flush();
    }
    TJournalFiles files(o.Folder);
    ASSERT_GT(files.Segments().size(), 2u);
    ASSERT_GT(files.Begin(), 0u); // the oldest were dropped
    for (const TJournalPos pos : positions) {
        if (BlockStartOf(pos) < files.Begin())
            continue;
        TTimeCursor cursor(files);
        EXPECT_EQ(cursor.At(pos), kDay + 123) << BlockStartOf(pos);
    }
    // The oldest segment left tells its own time from its first byte on, though
    // the one before it, with the time record before that byte, is gone.
    TBlock block;
    for (std::uint64_t at = files.Begin();
         files.ReadBlock(at, block) && block.Next > at && block.Kind != TRecordKind::Bytes;)
        at = block.Next;
    ASSERT_EQ(block.Kind, TRecordKind::Bytes);
    TTimeCursor oldest(files);
    EXPECT_EQ(oldest.At(MakeJournalPos(block.Start, 1)), kDay + 123);
    // Little more than the bytes: a record every kTimeSpacing bytes at most.
    EXPECT_LE(CountTimeRecords(files),
              (files.End() - files.Begin()) / kTimeSpacing + 1 + files.Segments().size());
}

// A folder of one segment, made by hand.
TJournalFiles HandMade(const std::string& name,
                       const std::vector<std::vector<std::uint8_t>>& blocks,
                       std::vector<std::uint64_t>& starts) {
    const auto folder = Scratch(name);
    std::vector<std::uint8_t> bytes;
    for (const auto& b : blocks) {
        starts.push_back(bytes.size());
        Append(bytes, b);
    }
    PutFile(folder / SegmentFileName(0), bytes);
    return TJournalFiles(folder);
}

std::vector<std::uint8_t> TimeBlock(std::uint64_t ms) {
    std::vector<std::uint8_t> payload(8);
    for (int i = 0; i < 8; ++i)
        payload[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (8 * i));
    return Sealed(TRecordKind::Time, payload);
}

TEST(JournalTimes, JournalsWithoutTimesReadAndTellNone) {
    // As earlier versions wrote: sessions and bytes, no Time records.
    std::vector<std::uint64_t> starts;
    auto files = HandMade("times-none",
                          {Sealed(TRecordKind::Session, {1, 2, 3, 4, 5, 6, 7, 0}),
                           Sealed(TRecordKind::Bytes, Lines(40)), Sealed(TRecordKind::Advance, {}),
                           Sealed(TRecordKind::Bytes, Lines(3))},
                          starts);
    const THistoryIndex index = THistoryIndex::Build(files, 0);
    ASSERT_GT(index.LineCount(), 40u);
    TTimeCursor cursor(files);
    for (std::size_t i = 0; i < index.LineCount(); ++i)
        EXPECT_EQ(cursor.At(index.Line(i).Resume), std::nullopt) << i;
}

TEST(JournalTimes, HostileTimesOnDiskAreUnknownAndSessionsEndTheirTimes) {
    struct TCase {
        const char* Name;
        std::uint64_t Ms;
        std::optional<std::uint64_t> Read;
    };
    const TCase cases[] = {
        {"1970", 0, 0},
        {"a second ago", kDay, kDay},
        {"the last day of year 9999", kTimeLimitMs, std::nullopt},
        {"before 1970, read unsigned", static_cast<std::uint64_t>(-1000), std::nullopt},
        {"the largest", UINT64_MAX, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint64_t> starts;
        auto files = HandMade("times-hostile",
                              {Sealed(TRecordKind::Session, std::vector<std::uint8_t>(8, 0)),
                               TimeBlock(kDay - 5000), Sealed(TRecordKind::Bytes, Lines(2)),
                               TimeBlock(c.Ms), Sealed(TRecordKind::Bytes, Lines(2)),
                               Sealed(TRecordKind::Session, std::vector<std::uint8_t>(8, 0)),
                               Sealed(TRecordKind::Bytes, Lines(2))},
                              starts);
        TTimeCursor cursor(files);
        EXPECT_EQ(cursor.At(MakeJournalPos(starts[2], 3)), kDay - 5000);
        EXPECT_EQ(cursor.At(MakeJournalPos(starts[4], 3)), c.Read);
        EXPECT_EQ(cursor.At(MakeJournalPos(starts[6], 3)), std::nullopt); // a new session
        if (c.Read) {
            EXPECT_EQ(FormatLocalTime(*c.Read).size(), kLocalTimeWidth);
        }
    }
}

TEST(JournalTimes, AnUnknownKindIsPassedOverAsAnOlderReaderPassesOverTimes) {
    // A reader takes a block of a kind it does not know for damage and goes on
    // with the next intact one; so did readers before Time records.
    std::vector<std::uint64_t> starts;
    std::vector<std::uint8_t> unknown = TimeBlock(kDay);
    unknown[2] = 0x7E;
    SealBlock(unknown.data(), TRecordKind::Time, 8);
    unknown[2] = 0x7E; // sealed, then the kind changed: as a later kind would look
    auto files = HandMade(
        "times-unknown-kind",
        {Sealed(TRecordKind::Bytes, {'A'}), unknown, Sealed(TRecordKind::Bytes, {'B'})}, starts);
    TBlock block;
    ASSERT_TRUE(files.ReadBlock(0, block));
    ASSERT_TRUE(files.ReadBlock(block.Next, block));
    EXPECT_EQ(block.Start, starts[2]);
    EXPECT_EQ(block.Payload, std::vector<std::uint8_t>{'B'});
}

TEST(JournalTimes, LocalTimesTypedAndShown) {
    struct TCase {
        const char* Typed;
        const char* Shown; // null: not a time
    };
    const TCase cases[] = {
        {"2026-12-24", "2026-12-24 00:00:00"},
        {"2026-12-24 14:05", "2026-12-24 14:05:00"},
        {"2026-12-24T14:05:31", "2026-12-24 14:05:31"},
        {"2024-02-29 23:59:59", "2024-02-29 23:59:59"},
        {"2026-02-29", nullptr},
        {"2026-13-01", nullptr},
        {"2026-12-00", nullptr},
        {"2026-12-24 24:00", nullptr},
        {"2026-12-24 14:60", nullptr},
        {"2026-12-24 14:05:60", nullptr},
        {"2026-12-24 14:05:3", nullptr},
        {"2026-12-24 14", nullptr},
        {"2026-12-24X14:05", nullptr},
        {"2026-12-24 14:05:31 ", nullptr},
        {"1969-12-31", nullptr},
        {"12026-12-24", nullptr},
        {"2026-1-24", nullptr},
        {"", nullptr},
        {"today", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        const auto ms = ParseLocalTime(c.Typed);
        ASSERT_EQ(ms.has_value(), c.Shown != nullptr);
        if (ms) {
            EXPECT_EQ(FormatLocalTime(*ms), c.Shown);
        }
    }
}

} // namespace
} // namespace lumetra::test
