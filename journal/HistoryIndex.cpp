#include "HistoryIndex.h"

#include "engine/GlyphSheet.h"
#include "engine/GlyphTable.h"
#include "engine/PrintStream.h"
#include "engine/StreamBytes.h"

#include <algorithm>

namespace lumetra {

namespace {
constexpr int kAdvanceDots = 8;
} // namespace

THistoryLines::THistoryLines(const THistoryLines& other) {
    for (std::size_t i = 0; i < other.size(); ++i)
        push_back(other[i]);
}

THistoryLines& THistoryLines::operator=(const THistoryLines& other) {
    if (this != &other) {
        THistoryLines copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void THistoryLines::push_back(const THistoryLine& line) {
    const std::size_t at = FFront + FSize;
    if (at / kChunk == FChunks.size())
        FChunks.push_back(std::make_unique<THistoryLine[]>(kChunk));
    FChunks[at / kChunk][at % kChunk] = line;
    ++FSize;
}

void THistoryLines::clear() {
    FChunks.clear();
    FFront = 0;
    FSize = 0;
}

void THistoryLines::DropFront(std::size_t count) {
    count = std::min(count, FSize);
    FFront += count;
    FSize -= count;
    const std::size_t whole = FFront / kChunk;
    FChunks.erase(FChunks.begin(), FChunks.begin() + static_cast<std::ptrdiff_t>(whole));
    FFront -= whole * kChunk;
}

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
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(ScrollEnd) + kPaperHeight -
                                         static_cast<std::int64_t>(Top()));
}

// A journal whose start was dropped may begin with the end of a sheet that shows
// nothing (no move came after the part that was lost); once another sheet
// follows it, it never will, and it goes, as it does from a running index.
void THistoryIndex::ForgetEmptyFirstSheet() {
    if (FSheets.size() == 1 && FSheets.front().Rows() == 0) {
        FSheets.clear();
        FLines.clear();
    }
}

void THistoryIndex::StartSheet(TJournalPos after, bool session, std::uint64_t unixMs) {
    ForgetEmptyFirstSheet();
    THistorySheet sheet;
    sheet.FirstLine = FLines.size();
    sheet.Row = FSheets.empty() ? 0 : FSheets.back().Row + FSheets.back().Rows() + kTearRows;
    sheet.StartsSession = session;
    sheet.StartedMs = unixMs;
    FSheets.push_back(sheet);
    FLines.push_back({after, 0, FState.Pack()});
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
    FLines.push_back({after, sheet.ScrollEnd, FState.Pack()});
}

void THistoryIndex::Advance(TJournalPos after) {
    Moved(kDotPixels * kAdvanceDots, after);
}

// Follows the stream as TPrintStream::ProcessByte does, without drawing anything.
void THistoryIndex::Byte(std::uint8_t b, TJournalPos after) {
    const TStreamByte meaning = ReadStreamByte(b, FState.Escape);
    FState.Escape = meaning.Kind == TByteKind::Escape;
    switch (meaning.Kind) {
    case TByteKind::LineHeight:
        FState.LineDots = meaning.LineDots;
        Moved(kDotPixels * FState.LineDots, after);
        return;
    case TByteKind::LineFeed:
        FState.ColumnX = 0;
        return;
    case TByteKind::Cell:
        if (b >= kFirstGlyphByte && FState.ColumnX < kPaperWidth) {
            if (FSheets.empty())
                StartSheet(after, false, 0);
            THistorySheet& sheet = FSheets.back();
            const std::int64_t top = static_cast<std::int64_t>(sheet.ScrollEnd) + kPaperHeight -
                                     kDotPixels * FState.LineDots;
            sheet.MinStripTop = std::min<std::uint32_t>(
                sheet.MinStripTop, static_cast<std::uint32_t>(std::max<std::int64_t>(top, 0)));
        }
        if (FState.ColumnX < TPrintStream::kColumnLimit)
            FState.ColumnX += kCellWidth;
        return;
    case TByteKind::Swallowed:
    case TByteKind::CarriageReturn:
    case TByteKind::Escape:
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
    sheet.FirstLine = FLines.size();
    sheet.ScrollEnd = static_cast<std::uint32_t>(Get(payload, 4, 4));
    sheet.MinStripTop = static_cast<std::uint32_t>(Get(payload, 8, 4));
    sheet.StartsSession = payload[12] == 1;
    sheet.StartedMs = Get(payload, 13, 8);
    // What the dropped part drew cannot come back: the sheet shows only rows
    // that later moves bring in.
    sheet.Floor = sheet.ScrollEnd + kPaperHeight;
    FSheets.push_back(sheet);
    FLines.push_back({after, sheet.ScrollEnd, FState.Pack()});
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
    TBlock block;
    while (from < to && !(cancel && *cancel) && source.ReadBlock(from, block) &&
           block.Start >= from && block.Next > block.Start && block.Next < kPositionLimit &&
           block.Start < to) {
        index.Feed(block);
        from = block.Next;
    }
    return index;
}

void THistoryIndex::Append(THistoryIndex&& later) {
    if (later.FSheets.empty())
        return;
    ForgetEmptyFirstSheet();
    const std::size_t lineShift = FLines.size();
    const std::int64_t rowShift = FSheets.empty() ? 0 : Rows() + kTearRows;
    for (auto& sheet : later.FSheets) {
        sheet.FirstLine += lineShift;
        sheet.Row += rowShift;
        FSheets.push_back(sheet);
    }
    for (std::size_t i = 0; i < later.FLines.size(); ++i)
        FLines.push_back(later.FLines[i]);
    FState = later.FState;
}

void THistoryIndex::DropBefore(std::uint64_t begin) {
    std::size_t drop = 0;
    while (drop < FLines.size() && BlockStartOf(FLines[drop].Resume) < begin)
        ++drop;
    if (drop == 0)
        return;
    // Whole sheets go when all their lines go; the sheet that keeps some lines
    // starts where its first kept line can be drawn exactly again.
    std::size_t firstSheet = SheetOfLine(std::min(drop, FLines.size() - 1));
    if (drop == FLines.size()) {
        FLines.clear();
        FSheets.clear();
        return;
    }
    // Lines that resume at or before `begin` moved (or started their sheet)
    // before it: one more than the dropped ones when a record ends right there.
    // What the kept sheet drew up to then is gone, down to the paper's bottom edge
    // at that point; the files read back alone start the same sheet the same way.
    std::size_t before = drop;
    if (FLines[before].Resume <= MakeJournalPos(begin, 0))
        ++before;
    THistorySheet& kept = FSheets[firstSheet];
    if (kept.FirstLine < before) {
        kept.Floor = std::max<std::uint32_t>(kept.Floor, FLines[before - 1].Scroll + kPaperHeight);
        kept.FirstLine = drop;
    }
    if (kept.Rows() == 0 && firstSheet + 1 < FSheets.size()) {
        drop = FSheets[firstSheet + 1].FirstLine;
        ++firstSheet;
    }
    FSheets.erase(FSheets.begin(), FSheets.begin() + static_cast<std::ptrdiff_t>(firstSheet));
    FLines.DropFront(drop);
    std::int64_t row = 0;
    for (auto& sheet : FSheets) {
        sheet.FirstLine -= drop;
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
    return i + 1 < FSheets.size() ? FSheets[i + 1].FirstLine : FLines.size();
}

std::size_t THistoryIndex::SheetOfLine(std::size_t line) const {
    auto it =
        std::upper_bound(FSheets.begin(), FSheets.end(), line,
                         [](std::size_t l, const THistorySheet& s) { return l < s.FirstLine; });
    return it == FSheets.begin() ? 0 : static_cast<std::size_t>(it - FSheets.begin()) - 1;
}

std::int64_t THistoryIndex::LineBottomRow(std::size_t line) const {
    const THistorySheet& sheet = FSheets[SheetOfLine(line)];
    const std::int64_t inSheet = static_cast<std::int64_t>(FLines[line].Scroll) + kPaperHeight -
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
    return PartitionPoint(first + 1, SheetEndLine(sheet),
                          [&](std::size_t i) {
                              return static_cast<std::int64_t>(FLines[i].Scroll) <= scroll;
                          }) -
           1;
}

std::size_t THistoryIndex::LineAtResume(TJournalPos pos) const {
    const std::size_t at =
        PartitionPoint(0, FLines.size(), [&](std::size_t i) { return FLines[i].Resume < pos; });
    return std::min(at, FLines.empty() ? 0 : FLines.size() - 1);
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
    return sizeof(*this) + FLines.MemoryBytes() + FSheets.capacity() * sizeof(THistorySheet);
}

} // namespace lumetra
