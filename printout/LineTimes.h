// The times of printed lines, read back from the journal: which lines a time
// range holds, and the text of lines with each line's time before it.
//
// A line's time is when what it prints after its move arrived (TTimeCursor at
// the line's Resume): the time a tooltip on it tells, the one --timestamps puts
// before it, and what --since, --until and Go to compare, to the second.
//
// Used by lumetra-render --journal (a folder's TJournalFiles) and the window (UI
// thread, with the history's own source). The index and the source must belong
// together; nothing here keeps a reference after returning, except TTimedText,
// which holds both while it lives.
#pragma once

#include "Records.h"
#include "journal/HistoryIndex.h"
#include "journal/JournalTimes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lumetra {

// Lines [First, End) of a history index: TLineSpan (Records.h).

// Of lines `within`, those from the first whose time is at or after `since` up
// to, not including, the first one after it whose time is at or after `until`
// (milliseconds since 1970; empty: no bound there). Lines of unknown time never
// start or end the span: with `since` given they are left out before the first
// line known to be in it, and kept inside it. Empty when no line is.
TLineSpan LinesInTime(const THistoryIndex& index, TJournalSource& source, TLineSpan within,
                      std::optional<std::uint64_t> since, std::optional<std::uint64_t> until);

// The text of lines, one printed line per text line as in Transcript(), each
// text line led by the time of the line it starts in ("2026-12-24 14:05:31 ")
// or, where that is not known, as many spaces.
class TTimedText {
  public:
    TTimedText(const THistoryIndex& index, TJournalSource& source);
    // Appends the text of the bytes from journal position `from` up to `to` (not
    // included), which belong to lines [lines.First, lines.End) (from is
    // lines.First's Resume, or before it); called for pieces one after the
    // other, it gives the text of the whole.
    void Append(TJournalPos from, TJournalPos to, TLineSpan lines, std::string& text);
    // The prefix of a line of that time.
    static std::string Prefix(std::optional<std::uint64_t> unixMs);

  private:
    void AppendRun(const std::uint8_t* bytes, std::size_t count, std::size_t line,
                   std::string& text);

    const THistoryIndex& FIndex;
    TJournalSource& FSource;
    TTimeCursor FTimes;
    bool FEscape = false;
    bool FLineStart = true;
    std::string FPiece;
    std::string FPrefix; // of FPrefixTime, once made
    std::optional<std::uint64_t> FPrefixTime;
    bool FPrefixMade = false;
};

} // namespace lumetra
