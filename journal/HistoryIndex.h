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
// but it always has at least kPaperHeight rows, except a sheet on which nothing
// was drawn once another follows it: that one has none, and the tears before
// and after it stack (THistorySheet::Folded).
//
// A line is one move of the paper (a line-height command or Adv) and each
// sheet's start. The index keeps only every line that starts a group in full
// (THistoryGroup, 32 bytes): a group is at most kGroupLines lines that lie within
// kGroupBytes of the journal after its first one. The other lines are found
// again by reading that stretch of the journal through the source (SetSource)
// and following the bytes from the group's first line, as they were followed
// when they were fed; the last group, still growing, is kept whole. So the
// index costs about 32 bytes per kGroupLines lines, and finding any line reads
// at most one group's stretch of the journal. An index without a source keeps
// every line (hand-fed indexes in tests).
//
// Fed in journal order by one thread (the UI thread in the program, or a loader
// thread that owns its own index), and read by that thread, which also owns the
// source it reads lines back from. Not thread-safe, not even for reading.
#pragma once

#include "JournalSource.h"
#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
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
    // Nothing was drawn on it and another sheet follows: it takes no rows, so its
    // tear lies right on the one before it (as on paper, where it is a tear mark
    // alone). Its records and lines stay.
    bool Folded = false;

    // Nothing was ever drawn on it (a start or a clear with nothing printed).
    bool Blank() const { return MinStripTop == UINT32_MAX; }
    // First paper row of the sheet shown in the history, and how many rows it has.
    std::uint32_t Top() const;
    std::int64_t Rows() const;
};

// A group of lines: its first line as fed, where it stands among all the lines
// the index was ever fed, how many lines it has and how far its last one moved.
struct THistoryGroup {
    THistoryLine First;
    std::uint64_t Number = 0;
    std::uint32_t Lines = 1;
    std::uint32_t LastScroll = 0;
};
static_assert(sizeof(THistoryGroup) == 32);

class THistoryIndex {
  public:
    static constexpr std::uint32_t kGroupLines = 256;
    static constexpr std::uint64_t kGroupBytes = 16 * 1024;

    // Where lines inside a group are read back from: the record stream the
    // index is fed from (or one that holds the same blocks at the same
    // positions). From then on only group starts are kept; null reads nothing
    // (the lines inside a group are then given as its first line). The source
    // must outlive the index's use of it; Build sets it to the source it reads.
    void SetSource(TJournalSource* source);
    // The next line starts a group of its own: the journal goes on in a new
    // segment, or after a stretch that could not be read, so a group never
    // reaches across. A line that resumes right at the start of what follows
    // (after a whole record) starts one too.
    void StartGroupAtNextLine();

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
    std::size_t LineCount() const {
        return FGroups.empty() ? 0 : FGroups.back().Number + FGroups.back().Lines - FDropped;
    }
    // Line i (0 .. LineCount()-1); a line inside a group is read back from the
    // source, a group at a time, the last few groups kept.
    THistoryLine Line(std::size_t i) const;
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
    // How many groups it keeps.
    std::size_t GroupCount() const { return FGroups.size(); }

  private:
    void ForgetEmptyFirstSheet();
    void FoldBlankLastSheet();
    void StartSheet(TJournalPos after, bool session, std::uint64_t unixMs);
    void Moved(int pixels, TJournalPos after);
    void StartFromCheckpoint(const std::vector<std::uint8_t>& payload, TJournalPos after);

    void AddLine(const THistoryLine& line, bool startsGroup);
    void ClearLines();
    void DropFrontLines(std::size_t count);
    std::size_t GroupOf(std::uint64_t number) const;
    const std::vector<THistoryLine>& GroupLines(std::size_t group) const;
    std::vector<THistoryLine> ReadGroup(const THistoryGroup& group) const;
    std::uint32_t ScrollOf(std::size_t line) const;
    // The first line in [first, last) for which `before` is false.
    template <typename P>
    std::size_t PartitionLines(std::size_t first, std::size_t last, P before) const;

    std::deque<THistoryGroup> FGroups;
    std::vector<THistoryLine> FTail; // the lines of the last group
    std::uint64_t FDropped = 0;      // lines forgotten before line 0
    TJournalSource* FSource = nullptr;
    bool FSparse = false;
    bool FBreakGroup = false;
    // The last groups read back, by their Number.
    struct TReadGroup {
        std::uint64_t Number = UINT64_MAX;
        std::vector<THistoryLine> Lines;
    };
    mutable std::array<TReadGroup, 4> FRead;
    mutable std::size_t FReadNext = 0;

    std::vector<THistorySheet> FSheets;
    TStreamState FState;
};

} // namespace lumetra
