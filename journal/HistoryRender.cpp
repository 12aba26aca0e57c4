/*
 * Turns a range of history rows into pixels by replaying journal records, with no stored image.
 * RenderHistoryRows splits the range by sheet and draws the tears; RenderSheetRows restores the
 * interpreter state kept for an index line, feeds the journal from there into a small paper, and
 * copies out the wanted rows. The index and the source must agree on journal positions, since
 * replay starts at the line's Resume.
 */
#include "HistoryRender.h"

#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"
#include "engine/StreamBytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lumetra {

namespace {
constexpr int kMaxBand = kDotPixels * 16; // the tallest band a character can have
constexpr int kMaxMove = kDotPixels * 8;  // the largest single move of the paper
constexpr TPixel kTearShade = 200;
} // namespace

TPixel TearPixel(int x, int row) {
    // Ragged white edges, 12-pixel teeth, on a grey gap.
    const int t = std::abs(x % 12 - 6); // 0..6
    // The two edges interlock: at x = 0, t is 6, giving 1 white row at the top and 4 at the
    // bottom; at x = 6, t is 0, giving 4 and 1.
    if (row < (6 - t) / 2 + 1)
        return kWhite;
    if (kTearRows - 1 - row < t / 2 + 1)
        return kWhite;
    return kTearShade;
}

void RenderSheetRows(const THistoryIndex& index, TJournalSource& source, const TGlyphSheet& glyphs,
                     std::size_t k, std::int64_t a, std::int64_t b, TPixel* out) {
    if (b <= a)
        return;
    const THistorySheet& sheet = index.Sheet(k);
    // With a scroll of at most a - kPaperHeight, the paper's bottom edge is still at or above row
    // a, so nothing drawn before this line is missed.
    const std::size_t j = index.LastLineAtScroll(k, a - kPaperHeight);
    const THistoryLine& line = index.Line(j);
    const std::int64_t s0 = line.Scroll;
    const std::int64_t sEnd = sheet.ScrollEnd;
    // Strips drawn once the paper has moved this far all lie below row b.
    const std::int64_t stopAt = b - kPaperHeight + kMaxBand;
    // The move that reaches stopAt can overshoot it, so the paper gets room for one more move,
    // though not past the sheet's recorded end.
    const std::int64_t s1Max = std::min(sEnd, std::max(s0, stopAt) + kMaxMove);
    const std::int64_t topRow = std::min(a, s0 + kPaperHeight - kMaxBand);
    const std::int64_t height = s1Max + kPaperHeight - topRow;
    if (height < 1 || height > (b - a) + 2 * kPaperHeight + kMaxBand + kMaxMove) {
        // Not a band an index built from any journal asks for: white, not a
        // paper of any height.
        std::memset(out, kWhite, static_cast<std::size_t>(b - a) * kPaperWidth);
        return;
    }

    TPaperStrip paper(static_cast<int>(height));
    TPrintStream stream(glyphs, paper);
    stream.Restore(TStreamState::Unpack(line.State));

    std::int64_t s = s0;
    std::uint64_t from = BlockStartOf(line.Resume);
    std::uint32_t offset = OffsetOf(line.Resume);
    TBlock block;
    bool done = s >= stopAt;
    // Requiring each block to start at or after `from` and to end past its start makes the
    // position grow every round, so the loop cannot repeat a block.
    while (!done && source.ReadBlock(from, block) && block.Start >= from &&
           block.Next > block.Start) {
        if (block.Start != from)
            offset = 0; // damage skipped: go on with what comes next
        switch (block.Kind) {
        case TRecordKind::Session:
        case TRecordKind::Clear:
            done = true;
            break;
        case TRecordKind::Checkpoint:
        case TRecordKind::Time:
            break;
        case TRecordKind::Advance:
            stream.AdvanceLine();
            s += kMaxMove;
            break;
        case TRecordKind::Bytes:
            for (std::size_t i = offset; i < block.Payload.size() && !done; ++i) {
                // Taken before ProcessByte, which may change it: the byte's meaning depends on the
                // state it arrived in.
                const bool escape = stream.State().Escape;
                const std::uint8_t byte = block.Payload[i];
                stream.ProcessByte(byte);
                if (ReadStreamByte(byte, escape).Kind == TByteKind::LineHeight) {
                    s += kDotPixels * stream.State().LineDots;
                    done = s >= stopAt;
                }
            }
            break;
        }
        // Advance moves the paper without setting done, so the limit is tested here too.
        if (s >= stopAt || s > s1Max)
            done = true;
        from = block.Next;
        offset = 0;
    }
    // Paper row p is local row p - (s + kPaperHeight - height).
    const std::int64_t shift = s + kPaperHeight - height;
    for (std::int64_t p = a; p < b; ++p) {
        TPixel* dst = out + (p - a) * kPaperWidth;
        const std::int64_t local = p - shift;
        // If replay ends at s1Max, shift equals topRow; if it ends 10 pixels sooner, shift is 10
        // less. Rows below the paper's bottom come out white.
        if (local >= 0 && local < height)
            std::memcpy(dst, paper.Row(static_cast<int>(local)), kPaperWidth);
        else
            std::memset(dst, kWhite, kPaperWidth);
    }
}

void RenderHistoryRows(const THistoryIndex& index, TJournalSource& source,
                       const TGlyphSheet& glyphs, std::int64_t firstRow, int rows, TPixel* out) {
    std::memset(out, kWhite, static_cast<std::size_t>(rows) * kPaperWidth);
    const std::int64_t end = firstRow + rows;
    if (index.SheetCount() == 0)
        return;
    // When firstRow lies in a tear this is the sheet above it, so the rest of that tear is still
    // drawn.
    for (std::size_t k = index.SheetAtRow(firstRow); k < index.SheetCount(); ++k) {
        const THistorySheet& sheet = index.Sheet(k);
        if (sheet.Row >= end)
            break;
        const std::int64_t from = std::max(firstRow, sheet.Row);
        const std::int64_t to = std::min(end, sheet.Row + sheet.Rows());
        // For a sheet with Row 1000 and Top 50, history row 1010 is paper row 60.
        if (from < to)
            RenderSheetRows(index, source, glyphs, k, from - sheet.Row + sheet.Top(),
                            to - sheet.Row + sheet.Top(), out + (from - firstRow) * kPaperWidth);
        if (k + 1 < index.SheetCount()) {
            const std::int64_t gap = sheet.Row + sheet.Rows();
            for (std::int64_t r = std::max(firstRow, gap); r < std::min(end, gap + kTearRows); ++r)
                for (int x = 0; x < kPaperWidth; ++x)
                    out[(r - firstRow) * kPaperWidth + x] = TearPixel(x, static_cast<int>(r - gap));
        }
    }
}

} // namespace lumetra
