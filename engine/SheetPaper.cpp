#include "SheetPaper.h"

#include <algorithm>
#include <cstring>

namespace lumetra {

TSheetPaper::TSheetPaper(std::uint32_t maxScroll, std::int64_t maxRows)
    : FMaxScroll(maxScroll), FMaxRows(maxRows), FPaper(kPaperHeight) {}

void TSheetPaper::ClearPaper() {
    FPaper.ClearPaper();
    FScroll = 0;
    FMinStripTop = UINT32_MAX;
    Forget();
    FTooTall = false;
    FNoMemory = false;
}

void TSheetPaper::ScrollPaper(int dots) {
    const int d = kDotPixels * dots;
    if (d <= 0)
        return;
    if (FScroll > FMaxScroll - static_cast<std::uint32_t>(d)) {
        ClearPaper(); // a new sheet, which this move does not reach
        return;
    }
    if (FMinStripTop != UINT32_MAX && Kept())
        Keep(std::min(d, kPaperHeight));
    FPaper.ScrollPaper(dots);
    FScroll += static_cast<std::uint32_t>(d);
    if (Rows() > FMaxRows && !FTooTall) {
        FTooTall = true;
        Forget();
    }
}

void TSheetPaper::PutStrip(const TGlyphSheet& sheet, const TRect& strip, int x) {
    if (x >= kPaperWidth)
        return; // right of the paper: nothing changes, nothing is reached
    // Rows above the first strip never show: keeping starts with it.
    if (FMinStripTop == UINT32_MAX)
        FKeptFrom = FScroll;
    const std::int64_t top = static_cast<std::int64_t>(FScroll) + kPaperHeight - strip.Height;
    FMinStripTop =
        std::min(FMinStripTop, static_cast<std::uint32_t>(std::max<std::int64_t>(top, 0)));
    FPaper.PutStrip(sheet, strip, x);
    if (Rows() > FMaxRows && !FTooTall) {
        FTooTall = true;
        Forget();
    }
}

std::int64_t TSheetPaper::Rows() const {
    const std::uint32_t top = std::min(FMinStripTop, FScroll);
    return static_cast<std::int64_t>(FScroll) + kPaperHeight - top;
}

const TPixel* TSheetPaper::Finish() {
    if (!Kept())
        return nullptr;
    Keep(kPaperHeight);
    if (!Kept())
        return nullptr;
    // The kept rows begin where the first strip's paper began; the sheet may
    // begin lower (at the first row a strip reached, or with the last paper when
    // none came, and nothing was kept).
    const std::size_t skip =
        FMinStripTop == UINT32_MAX ? 0 : std::min(FMinStripTop, FScroll) - FKeptFrom;
    return FKept.get() + skip * kPaperWidth;
}

bool TSheetPaper::Reserve(std::size_t rows) {
    if (rows <= FCapacity)
        return true;
    // Grown by half again each time: few moves of the buffer (which the
    // allocator can often make in place for a large one), little left unused.
    const std::size_t capacity = std::max({rows, FCapacity + FCapacity / 2, std::size_t{4096}});
    auto* grown = static_cast<TPixel*>(std::realloc(FKept.get(), capacity * kPaperWidth));
    if (!grown) {
        FNoMemory = true;
        Forget();
        return false;
    }
    static_cast<void>(FKept.release()); // `grown` took its place
    FKept.reset(grown);
    FCapacity = capacity;
    return true;
}

void TSheetPaper::Keep(int rows) {
    if (!Reserve(FKeptRows + static_cast<std::size_t>(rows)))
        return;
    for (int y = 0; y < rows; ++y)
        std::memcpy(FKept.get() + (FKeptRows + static_cast<std::size_t>(y)) * kPaperWidth,
                    FPaper.Row(y), kPaperWidth);
    FKeptRows += static_cast<std::size_t>(rows);
}

void TSheetPaper::Forget() {
    FKept.reset();
    FKeptRows = 0;
    FCapacity = 0;
}

} // namespace lumetra
