/*
 * Keeps the paper's rows in a ring and stamps each row with the revision that last touched it. An
 * operation that alters pixels raises FRevision first and then stamps the rows it writes, so a
 * view can compare the stamps with the revision it last drew. ClearPaper and ScrollPaper tell the
 * observer themselves; PutStrip leaves that to a later call, so a line of many strips can cost a
 * single repaint.
 */
#include "PaperStrip.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lumetra {

TPaperStrip::TPaperStrip(int height)
    : FHeight(height),
      FPixels(static_cast<std::size_t>(kPaperWidth) * static_cast<std::size_t>(std::max(height, 0)),
              kWhite),
      FRowRevisions(static_cast<std::size_t>(std::max(height, 0)), 0) {
    // The members are built before this check runs, so the initialisers clamp a negative height to
    // 0; cast to size_t unclamped, it would ask for an enormous vector.
    if (height < 1)
        throw std::invalid_argument("paper height must be at least one pixel");
}

// Stamps with the current revision, so the caller must raise FRevision first.
void TPaperStrip::MarkAllChanged() {
    std::fill(FRowRevisions.begin(), FRowRevisions.end(), FRevision);
    FRowsMovedUp += static_cast<std::uint64_t>(FHeight);
}

void TPaperStrip::ClearPaper() {
    ++FRevision;
    std::fill(FPixels.begin(), FPixels.end(), kWhite);
    FTop = 0;
    MarkAllChanged();
    Notify();
}

void TPaperStrip::ScrollPaper(int dots) {
    const int d = kDotPixels * dots;
    // Nothing moves, but the observer is still told, so strips put earlier can show.
    if (d <= 0) {
        Notify();
        return;
    }
    ++FRevision;
    // Nothing of the old picture survives such a move, and it counts as FHeight rows, not d. At
    // 529 rows this starts at 177 dots (531 pixels).
    if (d >= FHeight) {
        std::fill(FPixels.begin(), FPixels.end(), kWhite);
        FTop = 0;
        MarkAllChanged();
    } else {
        // The top d rows drop off and come back, whitened, as the bottom d rows.
        const int firstRun = std::min(d, FHeight - FTop);
        // The band can wrap past the end of storage. With FHeight 529, FTop 520 and d 24, firstRun
        // is 9: rows 520..528 turn white, then rows 0..14, and FTop becomes 544 - 529 = 15.
        std::memset(FPixels.data() + static_cast<std::size_t>(FTop) * kPaperWidth, kWhite,
                    static_cast<std::size_t>(firstRun) * kPaperWidth);
        std::memset(FPixels.data(), kWhite, static_cast<std::size_t>(d - firstRun) * kPaperWidth);
        std::fill_n(FRowRevisions.begin() + FTop, firstRun, FRevision);
        std::fill_n(FRowRevisions.begin(), d - firstRun, FRevision);
        FRowsMovedUp += static_cast<std::uint64_t>(d);
        FTop += d;
        // One subtraction is enough because d is below FHeight here. PhysicalRow relies on FTop
        // staying in 0..FHeight - 1.
        if (FTop >= FHeight)
            FTop -= FHeight;
    }
    Notify();
}

void TPaperStrip::PutStrip(const TGlyphSheet& sheet, const TRect& strip, int x) {
    ++FRevision;
    const int top = FHeight - strip.Height;
    // The common case, a whole cell on the paper from inside the sheet, copies
    // fixed-width rows; everything else takes the clipping path below.
    if (strip.Width == kCellWidth && x >= 0 && x + kCellWidth <= kPaperWidth && top >= 0 &&
        strip.Top >= 0 && strip.Top + strip.Height <= kSheetHeight && strip.Left >= 0 &&
        strip.Left + kCellWidth <= kSheetWidth) {
        // Two runs of rows: up to the end of the ring's storage, then from its start.
        const std::size_t row = PhysicalRow(top);
        const int firstRun = std::min(strip.Height, FHeight - static_cast<int>(row));
        const TPixel* src = sheet.Row(strip.Top) + strip.Left;
        TPixel* dst = FPixels.data() + row * kPaperWidth + x;
        for (int r = 0; r < firstRun; ++r, src += kSheetWidth, dst += kPaperWidth)
            std::memcpy(dst, src, kCellWidth);
        // Only dst goes back to the start of storage; src already stands at the next sheet row.
        dst = FPixels.data() + x;
        for (int r = firstRun; r < strip.Height; ++r, src += kSheetWidth, dst += kPaperWidth)
            std::memcpy(dst, src, kCellWidth);
        std::fill_n(FRowRevisions.begin() + static_cast<std::ptrdiff_t>(row), firstRun, FRevision);
        std::fill_n(FRowRevisions.begin(), strip.Height - firstRun, FRevision);
        return;
    }
    const int left = std::max(x, 0);
    const int right = std::min(x + strip.Width, kPaperWidth);
    if (left >= right)
        return;
    // Columns cut off at the paper's left edge are skipped in the sheet too: x = -5 starts five
    // columns into the strip.
    const int srcLeft = strip.Left + (left - x);
    const int width = right - left;
    // Columns of the strip that lie left or right of the sheet copy white.
    const int sheetLeft = std::clamp(srcLeft, 0, kSheetWidth);
    const int sheetRight = std::clamp(srcLeft + width, 0, kSheetWidth);

    const int firstRow = std::max(0, -top); // rows above the paper's top edge are lost
    for (int r = firstRow; r < strip.Height; ++r) {
        TPixel* dst = MutableRow(top + r) + left;
        const int sy = strip.Top + r;
        // White is written, not skipped, so the strip replaces what its cell held. Byte 88 at 16
        // dots starts at sheet row 224 and is 48 high, so from r = 24 on its rows are white.
        if (sy < 0 || sy >= kSheetHeight || sheetLeft >= sheetRight) {
            std::memset(dst, kWhite, static_cast<std::size_t>(width));
            continue;
        }
        if (sheetLeft > srcLeft)
            std::memset(dst, kWhite, static_cast<std::size_t>(sheetLeft - srcLeft));
        std::memcpy(dst + (sheetLeft - srcLeft), sheet.Row(sy) + sheetLeft,
                    static_cast<std::size_t>(sheetRight - sheetLeft));
        if (srcLeft + width > sheetRight)
            std::memset(dst + (sheetRight - srcLeft), kWhite,
                        static_cast<std::size_t>(srcLeft + width - sheetRight));
    }
}

void TPaperStrip::StraightenRing() {
    if (FTop == 0)
        return;
    // Stamps belong to storage positions, so moving the rows makes all of them stale. FRowsMovedUp
    // stays, because the visible picture does not move.
    ++FRevision;
    std::rotate(FPixels.begin(), FPixels.begin() + static_cast<std::ptrdiff_t>(FTop) * kPaperWidth,
                FPixels.end());
    std::fill(FRowRevisions.begin(), FRowRevisions.end(), FRevision);
    FTop = 0;
}

void TPaperStrip::RefreshView() {
    Notify();
}

} // namespace lumetra
