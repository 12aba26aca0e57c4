#include "PaperScale.h"

#include "engine/GlyphSheet.h"
#include "engine/PaperStrip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lumetra {

namespace {

// What a paper pixel is on the grid: the first or the second half of a dot, or gap.
enum class TPart { DotFirst, DotSecond, Gap };

constexpr TPart ColumnPart(int x) {
    const int inCell = x % kCellWidth;
    if (inCell >= kGlyphDotColumns * kDotPixels)
        return TPart::Gap; // the cell's last columns, between its glyph and the next
    const int inDot = inCell % kDotPixels;
    return inDot == 0 ? TPart::DotFirst : inDot == 1 ? TPart::DotSecond : TPart::Gap;
}

constexpr TPart RowPart(int y, int dotTop) {
    const int inDot = ((y - dotTop) % kDotPixels + kDotPixels) % kDotPixels;
    return inDot == 0 ? TPart::DotFirst : inDot == 1 ? TPart::DotSecond : TPart::Gap;
}

int Pixels(TPart part, TPaperScale scale) {
    switch (part) {
    case TPart::DotFirst:
        return (scale.Dot + 1) / 2;
    case TPart::DotSecond:
        return scale.Dot / 2;
    case TPart::Gap:
        break;
    }
    return scale.Gap;
}

// How many paper pixels of each part the live paper has across and down.
struct TParts {
    int Dot = 0; // pixels that are halves of dots (two make a dot)
    int Gap = 0;
};

TParts Across() {
    TParts parts;
    for (int x = 0; x < kPaperWidth; ++x)
        ++(ColumnPart(x) == TPart::Gap ? parts.Gap : parts.Dot);
    return parts;
}

TParts Down() {
    TParts parts;
    for (int y = 0; y < kPaperHeight; ++y)
        ++(RowPart(y, TRowPhase{}.DotTop) == TPart::Gap ? parts.Gap : parts.Dot);
    return parts;
}

int Length(const TParts& parts, TPaperScale scale) {
    return parts.Dot / 2 * scale.Dot + parts.Gap * scale.Gap;
}

} // namespace

int PaperPixelsWide(TPaperScale scale) {
    static const TParts parts = Across();
    return Length(parts, scale);
}

int PaperPixelsHigh(TPaperScale scale) {
    static const TParts parts = Down();
    return Length(parts, scale);
}

TPaperScale ChoosePaperScale(int width, int height) {
    const auto fits = [&](TPaperScale s) {
        return PaperPixelsWide(s) <= width && PaperPixelsHigh(s) <= height;
    };
    // The paper is more than 176 pitches high: nothing longer can fit.
    for (int pitch = std::max(height, 0) / 176 + 1; pitch >= 2; --pitch) {
        bool found = false;
        TPaperScale best;
        for (int dot = pitch - 1; 2 * dot >= pitch; --dot) {
            const TPaperScale s{dot, pitch - dot};
            if (!fits(s))
                continue;
            // Nearest to a dot of two thirds of the pitch (never a tie: 2 * pitch / 3
            // is a whole number or a third away from the nearest two).
            if (!found || std::abs(3 * dot - 2 * pitch) < std::abs(3 * best.Dot - 2 * pitch))
                best = s;
            found = true;
        }
        if (found)
            return best;
    }
    return {1, 1};
}

TPaperPixels::TPaperPixels(TPaperScale scale, int columns, int rows,
                           std::span<const TRowPhase> phases) {
    FColumns.assign(static_cast<std::size_t>(std::max(columns, 0)) + 1, 0);
    for (int x = 0; x < columns; ++x)
        FColumns[static_cast<std::size_t>(x) + 1] =
            FColumns[static_cast<std::size_t>(x)] + Pixels(ColumnPart(x), scale);
    FRows.assign(static_cast<std::size_t>(std::max(rows, 0)) + 1, 0);
    const TRowPhase live;
    const TRowPhase* phase = &live;
    std::size_t next = 0;
    for (int y = 0; y < rows; ++y) {
        while (next < phases.size() && phases[next].From <= y)
            phase = &phases[next++];
        FRows[static_cast<std::size_t>(y) + 1] =
            FRows[static_cast<std::size_t>(y)] + Pixels(RowPart(y, phase->DotTop), scale);
    }
}

int TPaperPixels::RowAt(int y) const {
    const int rows = static_cast<int>(FRows.size()) - 1;
    if (rows <= 0 || Height() <= 0)
        return y;
    if (y < 0 || y >= Height())
        return static_cast<int>(
            std::floor(static_cast<double>(y) * rows / static_cast<double>(Height())));
    // The last row that starts at or above y (rows of no height start where the next does).
    return static_cast<int>(std::upper_bound(FRows.begin(), FRows.end(), y) - FRows.begin()) - 1;
}

} // namespace lumetra
