#include "HistoryIndex.h"

#include "engine/GlyphSheet.h"
#include "engine/GlyphTable.h"
#include "engine/PrintStream.h"
#include "engine/StreamState.h"

#include <algorithm>

namespace lumetra {

namespace {
constexpr int kAdvanceDots = 8;
} // namespace

namespace {
// The first index in [first, last) for which `before` is false.
template <typename P> std::size_t PartitionPoint(std::size_t first, std::size_t last, P before) {
    while (first < last) {
        const std::size_t mid = first + (last - first) / 2;
        if (before(mid))
            first = mid + 1;
        else
            last = mid;
    }
    return first;
}
} // namespace

std::uint32_t THistorySheet::Top() const {
    return std::max(Floor, std::min(MinStripTop, ScrollEnd));
}

std::int64_t THistorySheet::Rows() const {
    if (Folded)
        return 0;
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(ScrollEnd) + kPaperHeight -
                                         static_cast<std::int64_t>(Top()));
}

// A journal whose start was dropped may begin with the end of a sheet that shows
// nothing (no move came after the part that was lost); once another sheet
// follows it, it never will, and it goes, as it does from a running index.
void THistoryIndex::ForgetEmptyFirstSheet() {
    if (FSheets.size() == 1 && FSheets.front().Rows() == 0) {
        FSheets.clear();
        ClearLines();
    }
}

// The last sheet is the live paper, blank or not; once another follows it, a
// blank one has nothing to show.
void THistoryIndex::FoldBlankLastSheet() {
    if (!FSheets.empty() && FSheets.back().Blank())
        FSheets.back().Folded = true;
}

void THistoryIndex::StartSheet(TJournalPos after, bool session, std::uint64_t unixMs) {
    ForgetEmptyFirstSheet();
    FoldBlankLastSheet();
    THistorySheet sheet;
    sheet.FirstLine = LineCount();
    sheet.Row = FSheets.empty() ? 0 : FSheets.back().Row + FSheets.back().Rows() + kTearRows;
    sheet.StartsSession = session;
    sheet.StartedMs = unixMs;
    FSheets.push_back(sheet);
    AddLine({after, 0, FState.Pack()}, true);
}

void THistoryIndex::Session(TJournalPos after, std::uint64_t unixMs) {
    FState = TStreamState{};
    StartSheet(after, true, unixMs);
}

void THistoryIndex::Clear(TJournalPos after) {
    StartSheet(after, false, 0);
}

void THistoryIndex::Moved(int pixels, TJournalPos after) {
    if (FSheets.empty())
        StartSheet(after, false, 0); // a journal whose start was dropped
    if (FSheets.back().ScrollEnd > kMaxSheetScroll - static_cast<std::uint32_t>(pixels)) {
        StartSheet(after, false, 0);
        return;
    }
    THistorySheet& sheet = FSheets.back();
    sheet.ScrollEnd += static_cast<std::uint32_t>(pixels);
    AddLine({after, sheet.ScrollEnd, FState.Pack()}, false);
}

void THistoryIndex::Advance(TJournalPos after) {
    Moved(kDotPixels * kAdvanceDots, after);
}

void THistoryIndex::Byte(std::uint8_t b, TJournalPos after) {
    const TStreamStep step = StepStream(FState, b);
    switch (step.Kind) {
    case TByteKind::LineHeight:
        Moved(kDotPixels * FState.LineDots, after);
        return;
    case TByteKind::Cell:
        if (b >= kFirstGlyphByte && step.CellX < kPaperWidth) {
            if (FSheets.empty()) {
                // The sheet's first line keeps the column the cell was drawn at.
                const std::int32_t next = FState.ColumnX;
                FState.ColumnX = step.CellX;
                StartSheet(after, false, 0);
                FState.ColumnX = next;
            }
            THistorySheet& sheet = FSheets.back();
            const std::int64_t top = static_cast<std::int64_t>(sheet.ScrollEnd) + kPaperHeight -
                                     kDotPixels * FState.LineDots;
            sheet.MinStripTop = std::min<std::uint32_t>(
                sheet.MinStripTop, static_cast<std::uint32_t>(std::max<std::int64_t>(top, 0)));
        }
        return;
    default:
        return;
    }
}

namespace {
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t Get(const std::vector<std::uint8_t>& in, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(in[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

// Whether a checkpoint's values are ones a real paper can have: a state that
// Pack() gives, a scroll within the limit, a highest strip on the sheet.
bool PlausibleCheckpoint(const std::vector<std::uint8_t>& payload) {
    const auto packed = static_cast<std::uint32_t>(Get(payload, 0, 4));
    const TStreamState state = TStreamState::Unpack(packed);
    const auto scroll = static_cast<std::uint32_t>(Get(payload, 4, 4));
    const auto stripTop = static_cast<std::uint32_t>(Get(payload, 8, 4));
    return state.Pack() == packed && state.ColumnX <= TPrintStream::kColumnLimit &&
           state.ColumnX % kCellWidth == 0 && scroll <= kMaxSheetScroll &&
           (stripTop == UINT32_MAX || stripTop <= scroll + kPaperHeight) && payload[12] <= 1;
}
} // namespace

// State, scroll, highest strip, flags (1: the sheet is a program start), start time.
std::vector<std::uint8_t> THistoryIndex::CheckpointPayload() const {
    std::vector<std::uint8_t> out;
    const THistorySheet none;
    const THistorySheet& sheet = FSheets.empty() ? none : FSheets.back();
    Put32(out, FState.Pack());
    Put32(out, sheet.ScrollEnd);
    Put32(out, sheet.MinStripTop);
    out.push_back(sheet.StartsSession ? 1 : 0);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(sheet.StartedMs >> (8 * i)));
    return out;
}

void THistoryIndex::StartFromCheckpoint(const std::vector<std::uint8_t>& payload,
                                        TJournalPos after) {
    FState = TStreamState::Unpack(static_cast<std::uint32_t>(Get(payload, 0, 4)));
    THistorySheet sheet;
    sheet.FirstLine = LineCount();
    sheet.ScrollEnd = static_cast<std::uint32_t>(Get(payload, 4, 4));
    sheet.MinStripTop = static_cast<std::uint32_t>(Get(payload, 8, 4));
    sheet.StartsSession = payload[12] == 1;
    sheet.StartedMs = Get(payload, 13, 8);
    // What the dropped part drew cannot come back: the sheet shows only rows
    // that later moves bring in.
    sheet.Floor = sheet.ScrollEnd + kPaperHeight;
    FSheets.push_back(sheet);
    AddLine({after, sheet.ScrollEnd, FState.Pack()}, true);
}

void THistoryIndex::Feed(const TBlock& block) {
    const auto size = static_cast<std::uint32_t>(block.Payload.size());
    switch (block.Kind) {
    case TRecordKind::Session: {
        if (block.Payload.size() != 8)
            return;
        std::uint64_t ms = 0;
        for (int i = 0; i < 8; ++i)
            ms |= static_cast<std::uint64_t>(block.Payload[static_cast<std::size_t>(i)]) << (8 * i);
        Session(MakeJournalPos(block.Next, 0), ms);
        return;
    }
    case TRecordKind::Clear:
        Clear(MakeJournalPos(block.Next, 0));
        return;
    case TRecordKind::Advance:
        Advance(MakeJournalPos(block.Next, 0));
        return;
    case TRecordKind::Checkpoint:
        // A segment starts here.
        StartGroupAtNextLine();
        if (FSheets.empty() && block.Payload.size() == kCheckpointSize &&
            PlausibleCheckpoint(block.Payload))
            StartFromCheckpoint(block.Payload, MakeJournalPos(block.Next, 0));
        return;
    case TRecordKind::Time: // when the records after it came; no paper
        return;
    case TRecordKind::Bytes:
        for (std::uint32_t i = 0; i < size; ++i)
            Byte(block.Payload[i], MakeJournalPos(block.Start, i + 1));
        return;
    }
}

THistoryIndex THistoryIndex::Build(TJournalSource& source, std::uint64_t from, std::uint64_t to,
                                   const std::atomic<bool>* cancel) {
    THistoryIndex index;
    index.SetSource(&source);
    TBlock block;
    while (from < to && !(cancel && *cancel) && source.ReadBlock(from, block) &&
           block.Start >= from && block.Next > block.Start && block.Next < kPositionLimit &&
           block.Start < to) {
        if (block.Start != from)
            index.StartGroupAtNextLine(); // what lies between could not be read
        index.Feed(block);
        from = block.Next;
    }
    return index;
}

void THistoryIndex::Append(THistoryIndex&& later) {
    if (later.FSheets.empty())
        return;
    ForgetEmptyFirstSheet();
    FoldBlankLastSheet();
    const std::size_t lineShift = LineCount();
    const std::int64_t rowShift = FSheets.empty() ? 0 : Rows() + kTearRows;
    for (auto& sheet : later.FSheets) {
        sheet.FirstLine += lineShift;
        sheet.Row += rowShift;
        FSheets.push_back(sheet);
    }
    const std::uint64_t numberShift = FDropped + lineShift;
    for (THistoryGroup group : later.FGroups) {
        group.Number = group.Number - later.FDropped + numberShift;
        FGroups.push_back(group);
    }
    FTail = std::move(later.FTail);
    if (!FSource)
        FSource = later.FSource;
    FSparse = FSparse || later.FSparse;
    FBreakGroup = later.FBreakGroup;
    for (TReadGroup& read : FRead)
        read.Number = UINT64_MAX;
    FState = later.FState;
}

void THistoryIndex::DropBefore(std::uint64_t begin) {
    const std::size_t count = LineCount();
    // Lines resume in journal order: the ones to drop come first.
    const std::size_t drop = PartitionLines(
        0, count, [&](const THistoryLine& line) { return BlockStartOf(line.Resume) < begin; });
    if (drop == 0)
        return;
    // Whole sheets go when all their lines go; the sheet that keeps some lines
    // starts where its first kept line can be drawn exactly again.
    std::size_t firstSheet = SheetOfLine(std::min(drop, count - 1));
    if (drop == count) {
        ClearLines();
        FSheets.clear();
        return;
    }
    // Lines that resume at or before `begin` moved (or started their sheet)
    // before it: one more than the dropped ones when a record ends right there.
    // What the kept sheet drew up to then is gone, down to the paper's bottom edge
    // at that point; the files read back alone start the same sheet the same way.
    std::size_t before = drop;
    if (Line(before).Resume <= MakeJournalPos(begin, 0))
        ++before;
    THistorySheet& kept = FSheets[firstSheet];
    std::size_t cut = drop;
    if (kept.FirstLine < before) {
        kept.Floor = std::max<std::uint32_t>(kept.Floor, ScrollOf(before - 1) + kPaperHeight);
        kept.FirstLine = drop;
    }
    if (kept.Rows() == 0 && firstSheet + 1 < FSheets.size()) {
        cut = FSheets[firstSheet + 1].FirstLine;
        ++firstSheet;
    }
    FSheets.erase(FSheets.begin(), FSheets.begin() + static_cast<std::ptrdiff_t>(firstSheet));
    DropFrontLines(cut);
    std::int64_t row = 0;
    for (auto& sheet : FSheets) {
        sheet.FirstLine -= cut;
        sheet.Row = row;
        row += sheet.Rows() + kTearRows;
    }
}

std::int64_t THistoryIndex::Rows() const {
    if (FSheets.empty())
        return 0;
    return FSheets.back().Row + FSheets.back().Rows();
}

std::size_t THistoryIndex::SheetEndLine(std::size_t i) const {
    return i + 1 < FSheets.size() ? FSheets[i + 1].FirstLine : LineCount();
}

std::size_t THistoryIndex::SheetOfLine(std::size_t line) const {
    auto it =
        std::upper_bound(FSheets.begin(), FSheets.end(), line,
                         [](std::size_t l, const THistorySheet& s) { return l < s.FirstLine; });
    return it == FSheets.begin() ? 0 : static_cast<std::size_t>(it - FSheets.begin()) - 1;
}

std::int64_t THistoryIndex::LineBottomRow(std::size_t line) const {
    const THistorySheet& sheet = FSheets[SheetOfLine(line)];
    const std::int64_t inSheet = static_cast<std::int64_t>(ScrollOf(line)) + kPaperHeight -
                                 static_cast<std::int64_t>(sheet.Top());
    return sheet.Row + std::clamp<std::int64_t>(inSheet, 0, sheet.Rows());
}

std::size_t THistoryIndex::SheetAtRow(std::int64_t row) const {
    auto it = std::upper_bound(FSheets.begin(), FSheets.end(), row,
                               [](std::int64_t r, const THistorySheet& s) { return r < s.Row; });
    return it == FSheets.begin() ? 0 : static_cast<std::size_t>(it - FSheets.begin()) - 1;
}

std::size_t THistoryIndex::LastLineAtScroll(std::size_t sheet, std::int64_t scroll) const {
    // The sheet's first line always counts, whatever its scroll.
    const std::size_t first = FSheets[sheet].FirstLine;
    return PartitionLines(first + 1, SheetEndLine(sheet),
                          [&](const THistoryLine& line) {
                              return static_cast<std::int64_t>(line.Scroll) <= scroll;
                          }) -
           1;
}

std::size_t THistoryIndex::LineAtResume(TJournalPos pos) const {
    const std::size_t count = LineCount();
    const std::size_t at =
        PartitionLines(0, count, [&](const THistoryLine& line) { return line.Resume < pos; });
    return std::min(at, count == 0 ? 0 : count - 1);
}

std::size_t THistoryIndex::LineAtRow(std::int64_t row) const {
    if (FSheets.empty())
        return 0;
    const std::size_t k = SheetAtRow(row);
    const THistorySheet& sheet = FSheets[k];
    const std::int64_t scroll = row - sheet.Row + sheet.Top() - kPaperHeight;
    return LastLineAtScroll(k, scroll);
}

std::size_t THistoryIndex::MemoryBytes() const {
    // A deque holds its elements in blocks of 512 bytes, one pointer each.
    constexpr std::size_t kDequeBlock = 512;
    const std::size_t groupBlocks = FGroups.size() * sizeof(THistoryGroup) / kDequeBlock + 1;
    std::size_t bytes = sizeof(*this) + groupBlocks * (kDequeBlock + sizeof(void*)) +
                        FTail.capacity() * sizeof(THistoryLine) +
                        FSheets.capacity() * sizeof(THistorySheet);
    for (const TReadGroup& read : FRead)
        bytes += read.Lines.capacity() * sizeof(THistoryLine);
    return bytes;
}

void THistoryIndex::SetSource(TJournalSource* source) {
    FSource = source;
    FSparse = true;
    for (TReadGroup& read : FRead)
        read.Number = UINT64_MAX;
}

void THistoryIndex::StartGroupAtNextLine() {
    FBreakGroup = true;
    if (FGroups.empty() || FGroups.back().Lines < 2 || OffsetOf(FTail.back().Resume) != 0)
        return;
    // The last line resumes at the next record, which may lie beyond the break:
    // it goes into a group of its own, where it is kept whole.
    THistoryGroup& last = FGroups.back();
    const THistoryLine line = FTail.back();
    FTail.pop_back();
    --last.Lines;
    last.LastScroll = FTail.back().Scroll;
    FGroups.push_back({line, last.Number + last.Lines, 1, line.Scroll});
    FTail.assign(1, line);
}

void THistoryIndex::AddLine(const THistoryLine& line, bool startsGroup) {
    if (!startsGroup && !FGroups.empty() && FSparse && !FBreakGroup) {
        THistoryGroup& last = FGroups.back();
        if (last.Lines < kGroupLines &&
            BlockStartOf(line.Resume) < BlockStartOf(last.First.Resume) + kGroupBytes) {
            ++last.Lines;
            last.LastScroll = line.Scroll;
            FTail.push_back(line);
            return;
        }
    }
    const std::uint64_t number =
        FGroups.empty() ? FDropped : FGroups.back().Number + FGroups.back().Lines;
    FGroups.push_back({line, number, 1, line.Scroll});
    FTail.assign(1, line);
    FBreakGroup = false;
}

void THistoryIndex::ClearLines() {
    FGroups.clear();
    FTail.clear();
    FDropped = 0;
    for (TReadGroup& read : FRead)
        read.Number = UINT64_MAX;
}

void THistoryIndex::DropFrontLines(std::size_t count) {
    count = std::min(count, LineCount());
    if (count == 0)
        return;
    const std::uint64_t keepFrom = FDropped + count;
    const std::size_t g = GroupOf(keepFrom);
    THistoryGroup& group = FGroups[g];
    if (group.Number < keepFrom) {
        // The group keeps its later lines: the first of them starts it now.
        const std::size_t skip = static_cast<std::size_t>(keepFrom - group.Number);
        const std::vector<THistoryLine> lines = GroupLines(g);
        group.First = lines[skip];
        group.Number = keepFrom;
        group.Lines -= static_cast<std::uint32_t>(skip);
        if (g + 1 == FGroups.size())
            FTail.erase(FTail.begin(), FTail.begin() + static_cast<std::ptrdiff_t>(skip));
    }
    FGroups.erase(FGroups.begin(), FGroups.begin() + static_cast<std::ptrdiff_t>(g));
    FDropped = keepFrom;
    for (TReadGroup& read : FRead)
        read.Number = UINT64_MAX;
}

std::size_t THistoryIndex::GroupOf(std::uint64_t number) const {
    auto it = std::upper_bound(
        FGroups.begin(), FGroups.end(), number,
        [](std::uint64_t n, const THistoryGroup& group) { return n < group.Number; });
    return it == FGroups.begin() ? 0 : static_cast<std::size_t>(it - FGroups.begin()) - 1;
}

THistoryLine THistoryIndex::Line(std::size_t i) const {
    const std::uint64_t number = FDropped + i;
    const std::size_t g = GroupOf(number);
    const THistoryGroup& group = FGroups[g];
    if (number == group.Number)
        return group.First;
    return GroupLines(g)[static_cast<std::size_t>(number - group.Number)];
}

std::uint32_t THistoryIndex::ScrollOf(std::size_t line) const {
    const std::uint64_t number = FDropped + line;
    const THistoryGroup& group = FGroups[GroupOf(number)];
    if (number == group.Number)
        return group.First.Scroll;
    if (number + 1 == group.Number + group.Lines)
        return group.LastScroll;
    return Line(line).Scroll;
}

const std::vector<THistoryLine>& THistoryIndex::GroupLines(std::size_t g) const {
    if (g + 1 == FGroups.size())
        return FTail;
    const THistoryGroup& group = FGroups[g];
    for (const TReadGroup& read : FRead)
        if (read.Number == group.Number)
            return read.Lines;
    TReadGroup& into = FRead[FReadNext];
    FReadNext = (FReadNext + 1) % FRead.size();
    into.Lines = ReadGroup(group);
    into.Number = group.Number;
    return into.Lines;
}

// Follows the journal from the group's first line exactly as Feed did, as far
// as its lines reach. What cannot be read the same way again (the segment is
// gone, the file was damaged since) ends the reading: the missing lines are
// given as the last one found, which keeps the lines in order.
std::vector<THistoryLine> THistoryIndex::ReadGroup(const THistoryGroup& group) const {
    std::vector<THistoryLine> lines;
    lines.reserve(group.Lines);
    lines.push_back(group.First);
    TStreamState state = TStreamState::Unpack(group.First.State);
    std::uint32_t scroll = group.First.Scroll;
    std::uint64_t at = BlockStartOf(group.First.Resume);
    std::uint32_t offset = OffsetOf(group.First.Resume);
    // Every line of the group resumes in a block that starts before this.
    const std::uint64_t limit = BlockStartOf(group.First.Resume) + kGroupBytes;
    TBlock block;
    bool done = !FSource;
    while (!done && lines.size() < group.Lines && at < limit && FSource->ReadBlock(at, block) &&
           block.Start == at && block.Next > block.Start) {
        switch (block.Kind) {
        case TRecordKind::Bytes:
            if (offset > block.Payload.size()) {
                done = true;
                break;
            }
            for (std::size_t i = offset; i < block.Payload.size() && lines.size() < group.Lines;
                 ++i) {
                if (StepStream(state, block.Payload[i]).Kind == TByteKind::LineHeight) {
                    scroll += static_cast<std::uint32_t>(kDotPixels * state.LineDots);
                    lines.push_back({MakeJournalPos(block.Start, static_cast<std::uint32_t>(i + 1)),
                                     scroll, state.Pack()});
                }
            }
            break;
        case TRecordKind::Advance:
            scroll += kDotPixels * kAdvanceDots;
            lines.push_back({MakeJournalPos(block.Next, 0), scroll, state.Pack()});
            break;
        case TRecordKind::Checkpoint:
        case TRecordKind::Time:
            break;
        case TRecordKind::Session:
        case TRecordKind::Clear:
            done = true; // these start a group of their own
            break;
        }
        at = block.Next;
        offset = 0;
    }
    lines.resize(group.Lines, lines.back());
    return lines;
}

template <typename P>
std::size_t THistoryIndex::PartitionLines(std::size_t first, std::size_t last, P before) const {
    if (first >= last)
        return first;
    // The groups' first lines narrow it down to one group, whose lines decide.
    const std::size_t gFirst = GroupOf(FDropped + first);
    const std::size_t gLast = GroupOf(FDropped + last - 1);
    const std::size_t g = PartitionPoint(gFirst + 1, gLast + 1,
                                         [&](std::size_t k) { return before(FGroups[k].First); }) -
                          1;
    const THistoryGroup& group = FGroups[g];
    const std::size_t from =
        std::max<std::size_t>(first, static_cast<std::size_t>(group.Number - FDropped));
    const std::size_t to = std::min<std::size_t>(
        last, static_cast<std::size_t>(group.Number + group.Lines - FDropped));
    return PartitionPoint(from, to, [&](std::size_t i) { return before(Line(i)); });
}

} // namespace lumetra
