// What was printed, read back from a journal through its history index: the raw
// bytes and the text of a sheet, and the text of any rows of the history strip.
//
// Used by the window's copy and save (UI thread, with the history's own source)
// and by lumetra-render --journal (a folder's TJournalFiles). The index and the
// source must belong together; nothing here keeps a reference after returning.
#pragma once

#include "journal/HistoryIndex.h"
#include "journal/JournalSource.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumetra {

// The bytes received from journal position `from` up to `to` (not included),
// in order, one record's share at a time: for output that must not be held whole.
// Records other than bytes are passed over; damage is skipped as ReadBlock skips
// it. `to` = UINT64_MAX: to the end of the journal.
class TBytesReader {
  public:
    TBytesReader(TJournalSource& source, TJournalPos from, TJournalPos to);
    // The next run of bytes, valid until the next call; false at the end.
    bool Next(const std::uint8_t*& bytes, std::size_t& count);
    // The block start reading has reached, for progress.
    std::uint64_t At() const { return FAt; }
    // The record the last run of bytes came from.
    const TBlock& Block() const { return FBlock; }

  private:
    TJournalSource& FSource;
    std::uint64_t FEndBlock, FAt;
    std::uint32_t FOffset, FEndOffset;
    bool FDone = false;
    TBlock FBlock;
};

// All of TBytesReader's runs in one piece.
std::vector<std::uint8_t> BytesBetween(TJournalSource& source, TJournalPos from, TJournalPos to);
// The same, block by block: `run(block, begin, end)` for each Bytes block with
// payload bytes [begin, end) in the range (never empty).
void ForEachBytesBlock(
    TJournalSource& source, TJournalPos from, TJournalPos to,
    const std::function<void(const TBlock& block, std::size_t begin, std::size_t end)>& run);

// Where sheet `sheet` starts in the journal (right after its session start or
// clear) and where it ends (the next sheet's start record, or the journal's end).
struct TSheetSpan {
    TJournalPos From = 0;
    TJournalPos To = UINT64_MAX;
};
TSheetSpan SheetSpan(const THistoryIndex& index, std::size_t sheet);

// Exactly the bytes received while sheet `sheet` was the paper: what a
// lumetra-feed --raw of them replays.
std::vector<std::uint8_t> SheetBytes(const THistoryIndex& index, TJournalSource& source,
                                     std::size_t sheet);

// What sheet `sheet` printed, as text in the spelling of Transcript().
std::string SheetText(const THistoryIndex& index, TJournalSource& source, std::size_t sheet);

// The text of the lines the middle of whose bands lies in history rows
// [top, top + rows):
// what a view of those rows shows, as text. `lines`, if given, gets how many
// printed lines that is.
std::string RowsText(const THistoryIndex& index, TJournalSource& source, std::int64_t top,
                     std::int64_t rows, int* lines = nullptr);

// The lines whose text RowsText gives for history rows [top, top + rows), as
// index lines [First, End): the text of line i is what was received between its
// Resume and the next line's.
struct TLineSpan {
    std::size_t First = 0;
    std::size_t End = 0;
    bool Empty() const { return First >= End; }
};
TLineSpan LinesInRows(const THistoryIndex& index, std::int64_t top, std::int64_t rows);

// Sheets in one text are parted by a form feed, the plain-text page break: it
// starts the first text line of each sheet after the first that prints any
// text, right before that line (a line feed goes first where the text so far
// ends inside a line). Sheets that print no text take no mark; the text of one
// sheet has none. TSheetMarks puts them in as the text is made piece by piece.
constexpr char kSheetMark = '\f';
class TSheetMarks {
  public:
    // What is appended from now on belongs to the next sheet.
    void NextSheet() { FDue = FAny; }
    // Call after appending to `text` from `from` on: puts the mark before the
    // new text where it is the first of its sheet after an earlier sheet's.
    void Added(std::string& text, std::size_t from);

  private:
    bool FAny = false; // some sheet's text was given
    bool FDue = false; // the current sheet's first text takes a mark
    char FLast = '\n'; // the last character given
};

// The number of text lines in `text` (a last line without a newline counts).
int TextLines(const std::string& text);

} // namespace lumetra
