// When the journal's records arrived: the Time records (JournalFormat.h) read
// back, and the wall-clock times in the form people read and type.
//
// TTimeCursor answers "when did the record at this position arrive" for the
// history's tooltip, lumetra-render's --timestamps, --since and --until, and Go
// to. It reads the source it is given (one thread at a time, as the source
// allows; the caller owns both). A time is known only where a Time record of the
// same session lies before the position, within kTimeLookBack bytes: journals
// of earlier versions and damaged stretches have none. Times on disk are
// hostile: one before 1970 or past the end of year 9999 (UTC) is taken for unknown; times that go
// backwards (a clock set back) are told as they were recorded.
#pragma once

#include "JournalSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// Times are milliseconds since 1970 UTC; those from here on are no time.
constexpr std::uint64_t kTimeLimitMs = 253402214400000ull; // 9999-12-31 00:00 UTC

// The time a Time block names, if it is one and its time can be.
std::optional<std::uint64_t> TimeOfBlock(const TBlock& block);

class TTimeCursor {
  public:
    explicit TTimeCursor(TJournalSource& source) : FSource(source) {}
    // When the record at `pos` arrived: the byte just before it, or, for a
    // position between blocks, what comes next (for a line, its Resume: what it
    // prints after its move). Any order;
    // cheapest when the positions only grow, as a whole export asks them.
    std::optional<std::uint64_t> At(TJournalPos pos);

  private:
    TJournalSource& FSource;
    std::uint64_t FScanned = 0;         // blocks before this were read
    bool FStarted = false;              // FScanned and FTime hold
    std::optional<std::uint64_t> FTime; // in force at FScanned
    std::uint64_t FTimeAt = 0;          // where its record starts
    TBlock FAhead;                      // the block at FScanned, read but not passed
    bool FHaveAhead = false;
};

// "2026-12-24 14:05:31" in local time (milliseconds are cut off).
std::string FormatLocalTime(std::uint64_t unixMs);
constexpr std::size_t kLocalTimeWidth = 19;

// A local time typed as YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS (a
// 'T' may stand for the space), in milliseconds since 1970; nothing if it is
// not one (a field out of range, a day the month has not, before 1970).
std::optional<std::uint64_t> ParseLocalTime(std::string_view text);

} // namespace lumetra
