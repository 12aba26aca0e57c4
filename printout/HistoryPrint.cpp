#include "HistoryPrint.h"

#include "Records.h"
#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"
#include "hardcopy/PrinterMirror.h"
#include "journal/HistoryRender.h"

#include <algorithm>
#include <vector>

namespace lumetra {

namespace {

// How often, in journal bytes, progress hears of the replay.
constexpr std::uint64_t kProgressStep = 64 * 1024;

std::vector<TPixel> TearRows() {
    std::vector<TPixel> rows(static_cast<std::size_t>(kPaperWidth) * kTearRows);
    for (int r = 0; r < kTearRows; ++r)
        for (int x = 0; x < kPaperWidth; ++x)
            rows[static_cast<std::size_t>(r) * kPaperWidth + x] = TearPixel(x, r);
    return rows;
}

// Replays the journal from `from` up to `to` (not included), starting in the
// state `start`.
bool PrintBetween(const THistoryIndex& index, TJournalSource& source, const TGlyphSheet& glyphs,
                  TPrinterDevice& device, TJournalPos from, TJournalPos to,
                  const TStreamState& start, const TPrintProgress& progress) {
    // The paper only has to hold the tallest band: nobody looks at it.
    TPaperStrip paper(kDotPixels * 16);
    TPrintStream stream(glyphs, paper);
    TPrinterMirror mirror(device);
    stream.SetHardCopy(&mirror);
    stream.Restore(start);

    const std::vector<TPixel> tear = TearRows();
    const auto printTear = [&] { mirror.PrintRows(tear.data(), kPaperWidth, kTearRows); };

    const std::uint64_t begin = BlockStartOf(from);
    const std::uint64_t endBlock = to == UINT64_MAX ? UINT64_MAX : BlockStartOf(to);
    // The last sheet runs to the journal's end, which only the index's last line
    // tells: close enough for a progress bar.
    const std::uint64_t total =
        (endBlock != UINT64_MAX ? endBlock
                                : BlockStartOf(index.Line(index.LineCount() - 1).Resume) + 1) -
        begin;
    std::uint64_t at = begin, reported = begin;
    std::uint32_t offset = OffsetOf(from);
    TBlock block;
    while (at <= endBlock && source.ReadBlock(at, block) && block.Start >= at &&
           block.Next > block.Start && block.Start <= endBlock) {
        if (block.Start != at)
            offset = 0; // damage skipped: go on with what comes next
        if (block.Start == endBlock) {
            // An end inside a run of bytes (after a line-height command): its
            // first part belongs to the lines.
            if (block.Kind == TRecordKind::Bytes)
                for (std::size_t i = offset; i < block.Payload.size() && i < OffsetOf(to); ++i)
                    stream.ProcessByte(block.Payload[i]);
            break;
        }
        const bool boundary =
            block.Kind == TRecordKind::Session || block.Kind == TRecordKind::Clear;
        if (boundary && MakeJournalPos(block.Next, 0) >= to)
            break; // the start of the sheet after the last one
        switch (block.Kind) {
        case TRecordKind::Session: // a new program, the same paper: the pen stays
            stream.ResetStream();
            printTear();
            break;
        case TRecordKind::Clear:
            printTear();
            break;
        case TRecordKind::Advance:
            stream.AdvanceLine();
            break;
        case TRecordKind::Checkpoint: // what a reader starting here needs; no paper
        case TRecordKind::Time:
            break;
        case TRecordKind::Bytes:
            for (std::size_t i = offset; i < block.Payload.size(); ++i)
                stream.ProcessByte(block.Payload[i]);
            break;
        }
        at = block.Next;
        offset = 0;
        if (progress && at - reported >= kProgressStep) {
            reported = at;
            if (!progress(at - begin, total))
                return false;
        }
    }
    return true;
}

} // namespace

bool PrintHistory(const THistoryIndex& index, TJournalSource& source, const TGlyphSheet& glyphs,
                  TPrinterDevice& device, std::size_t first, std::size_t last,
                  const TPrintProgress& progress) {
    if (index.SheetCount() == 0 || first > last || last >= index.SheetCount())
        return true;
    return PrintBetween(
        index, source, glyphs, device, SheetSpan(index, first).From, SheetSpan(index, last).To,
        TStreamState::Unpack(index.Line(index.Sheet(first).FirstLine).State), progress);
}

bool PrintLines(const THistoryIndex& index, TJournalSource& source, const TGlyphSheet& glyphs,
                TPrinterDevice& device, std::size_t first, std::size_t end,
                const TPrintProgress& progress) {
    end = std::min(end, index.LineCount());
    if (first >= end)
        return true;
    return PrintBetween(index, source, glyphs, device, index.Line(first).Resume,
                        end < index.LineCount() ? index.Line(end).Resume : UINT64_MAX,
                        TStreamState::Unpack(index.Line(first).State), progress);
}

} // namespace lumetra
