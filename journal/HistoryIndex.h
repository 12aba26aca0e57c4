// The history index: where every printed line of the journal lies on the tall
// history strip, and where to resume reading the journal with which interpreter
// state to draw it again.
//
// The history strip is every sheet of paper the journal holds, oldest first,
// with a tear-off gap of kTearRows rows between sheets. A sheet is the paper of
// one program start or of one clear: replaying its records through a fresh
// TPrintStream on a paper tall enough never to scroll anything off gives it,
// and its bottom kPaperHeight rows are what the window showed. A sheet starts
// at the first row anything was drawn on (rows above that were never touched),
// but it always has at least kPaperHeight rows.
//
// A line is one move of the paper (a line-height command or Adv) and each
// sheet's start; it costs 16 bytes (THistoryLine).
//
// Fed in journal order by one thread (the UI thread in the program, or a loader
// thread that owns its own index), and read by that thread. Not thread-safe.
#pragma once

#include "JournalSource.h"
#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumetra {

constexpr int kTearRows = 18;
// How far a sheet can move up: far beyond any journal a limit allows, and low
// enough that a scroll plus the paper's height never wraps. A sheet that would
// move further goes on as a new sheet.
constexpr std::uint32_t kMaxSheetScroll = 0xFFFF0000u;

struct THistoryLine {
    TJournalPos Resume;   // the journal right after the move
    std::uint32_t Scroll; // pixels the sheet has moved up, including this move
    std::uint32_t State;  // TStreamState::Pack() right after the move
};
static_assert(sizeof(THistoryLine) == 16);

struct THistorySheet {
    std::size_t FirstLine = 0;              // its start line; its lines run to the next sheet's
    std::int64_t Row = 0;                   // history row of its first row
    std::uint32_t ScrollEnd = 0;            // how far it moved up in all (so far, for the last)
    std::uint32_t MinStripTop = UINT32_MAX; // highest paper row a strip reached
    std::uint32_t Floor = 0;                // rows above are lost (oldest segments dropped)
    bool StartsSession = false;             // a program start, not a clear
    std::uint64_t StartedMs = 0;            // the session's start time, when StartsSession

    // First paper row of the sheet shown in the history, and how many rows it has.
    std::uint32_t Top() const;
    std::int64_t Rows() const;
};

// The lines, in chunks of fixed size: 16 bytes a line and nothing more but one
// pointer per chunk, however many millions there are; the oldest go cheaply.
class THistoryLines {
  public:
    static constexpr std::size_t kChunk = 1024;
    THistoryLines() = default;
    THistoryLines(const THistoryLines& other);
    THistoryLines& operator=(const THistoryLines& other);
    THistoryLines(THistoryLines&&) noexcept = default;
    THistoryLines& operator=(THistoryLines&&) noexcept = default;
    std::size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    const THistoryLine& operator[](std::size_t i) const {
        const std::size_t at = FFront + i;
        return FChunks[at / kChunk][at % kChunk];
    }
    void push_back(const THistoryLine& line);
    void clear();
    void DropFront(std::size_t count);
    std::size_t MemoryBytes() const {
        return FChunks.capacity() * sizeof(void*) + FChunks.size() * kChunk * sizeof(THistoryLine);
    }

  private:
    std::vector<std::unique_ptr<THistoryLine[]>> FChunks;
    std::size_t FFront = 0; // lines dropped from the first chunk
    std::size_t FSize = 0;
};

class THistoryIndex {
  public:
    // Feeding, in journal order; `after` is where reading resumes after the record.
    void Session(TJournalPos after, std::uint64_t unixMs);
    void Clear(TJournalPos after);
    void Advance(TJournalPos after);
    void Byte(std::uint8_t b, TJournalPos after);
    // The payload of a Checkpoint record for the records fed so far.
    std::vector<std::uint8_t> CheckpointPayload() const;
    // Feeds one whole block as read from a journal. A Checkpoint starts the
    // index when nothing came before it (the segments before were dropped); one
    // whose values no paper can have, or a block of the wrong size, is passed
    // over as damage.
    void Feed(const TBlock& block);

    // Indexes the blocks of `source` from position `from` up to (not including)
    // a block that starts at or past `to`; each block read must lie past the one
    // before, or the build ends there.
    // Stops early, with what it has, once `*cancel` becomes true.
    static THistoryIndex Build(TJournalSource& source, std::uint64_t from,
                               std::uint64_t to = UINT64_MAX,
                               const std::atomic<bool>* cancel = nullptr);

    // Puts `later` (indexed from where this one ends) after this one.
    void Append(THistoryIndex&& later);
    // Forgets everything before journal position `begin` (its segments are gone).
    void DropBefore(std::uint64_t begin);

    // The history strip: Rows() rows, tears included; empty before any record.
    std::int64_t Rows() const;
    std::size_t SheetCount() const { return FSheets.size(); }
    const THistorySheet& Sheet(std::size_t i) const { return FSheets[i]; }
    std::size_t LineCount() const { return FLines.size(); }
    const THistoryLine& Line(std::size_t i) const { return FLines[i]; }
    // Lines of sheet i: [SheetFirstLine(i), SheetEndLine(i)).
    std::size_t SheetEndLine(std::size_t i) const;
    // The sheet a line belongs to.
    std::size_t SheetOfLine(std::size_t line) const;
    // History row just below line's band (its bottom edge), within its sheet.
    std::int64_t LineBottomRow(std::size_t line) const;
    // The last line whose bottom edge is at or above `row` (0 if none).
    std::size_t LineAtRow(std::int64_t row) const;
    // The sheet that holds `row`, or the one above a tear at `row`; clamped.
    std::size_t SheetAtRow(std::int64_t row) const;
    // The first line that resumes at or after `pos` (the last line if none).
    std::size_t LineAtResume(TJournalPos pos) const;
    // In sheet i, the last line that moved the paper by at most `scroll`.
    std::size_t LastLineAtScroll(std::size_t sheet, std::int64_t scroll) const;

    // The interpreter state the fed records left (a replay's end state).
    const TStreamState& State() const { return FState; }
    // Bytes the index holds, container overhead included.
    std::size_t MemoryBytes() const;

  private:
    void ForgetEmptyFirstSheet();
    void StartSheet(TJournalPos after, bool session, std::uint64_t unixMs);
    void Moved(int pixels, TJournalPos after);
    void StartFromCheckpoint(const std::vector<std::uint8_t>& payload, TJournalPos after);

    THistoryLines FLines;
    std::vector<THistorySheet> FSheets;
    TStreamState FState;
};

} // namespace lumetra
