// Finding text in the whole journal, in the spelling of Transcript(), newest
// first, streaming: one block and one printed line in memory at a time.
//
// A printed line is what the history index calls one: the paper's move (a
// line-height byte or Adv) or a sheet's start, and the bytes after it up to the
// next one. A hit names its line by the position its index line resumes from
// (THistoryLine::Resume), which stays the same when older segments are dropped
// or earlier sessions come into the index, and by the cells it covers.
//
// SearchJournal runs on whatever thread calls it (the window's search thread,
// with its own TJournalFiles); it calls `found` on that thread. Nothing is kept
// after it returns.
#pragma once

#include "journal/JournalSource.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumetra {

struct TTextHit {
    TJournalPos Line = 0; // the Resume of the line's index entry
    int Column = 0;       // first cell of the hit (0 at the left edge)
    int Cells = 0;        // cells it covers
    bool operator==(const TTextHit&) const = default;
};

struct TTextQuery {
    // What to find, already case-folded by the caller; not empty.
    std::string Folded;
    // The spelling of each glyph (byte 32 + g) as the caller folds it; the
    // spelling of a blank cell is " ".
    std::array<std::string, 64> FoldedGlyphs;
};

// A query whose folding is ASCII upper to lower case only (tools and tests; the
// window folds with Unicode rules).
TTextQuery AsciiFoldedQuery(const std::string& text);

// Searches the lines of `files` that start before `end` (a block position),
// newest first: first the lines that start at or before `from` (a TJournalPos;
// UINT64_MAX: from the newest), going back, then the lines after it, from the
// newest back to it. `found` gets the hits in that order, a few at a time, with
// `wrapped` false for the first part and true for the second. Stops early once
// `*cancel` is true. A line's text is at most kMaxLineText bytes (a line only
// shows kPaperWidth cells; a line of more is searched in its first part).
constexpr std::size_t kMaxLineText = 4096;
void SearchJournal(TJournalFiles& files, const TTextQuery& query, TJournalPos from,
                   std::uint64_t end,
                   const std::function<void(std::vector<TTextHit>&& hits, bool wrapped)>& found,
                   const std::atomic<bool>* cancel = nullptr);

} // namespace lumetra
