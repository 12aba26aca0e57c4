/*
 * Update hands the ring's two runs to Take, which compares each row with the gray copy and, where
 * they differ, renews the gray and the RGB row together.
 */
#include "PaperRowCache.h"

#include <cstring>

namespace lumetra {

const QImage& TPaperRowCache::Update(const TPaperStrip& paper) {
    const int w = paper.Width();
    const int h = paper.Height();
    // After a size change the gray zeros do not describe the new image yet, so every row must be
    // converted, even one that is all zero and would compare equal.
    const bool all = FRgb.width() != w || FRgb.height() != h;
    if (all) {
        FRgb = QImage(w, h, QImage::Format_RGB32);
        FGray.assign(static_cast<std::size_t>(w) * h, 0);
    }
    Take(paper.SecondRun(), paper.SecondRunRows(), 0, all);
    Take(paper.FirstRun(), paper.FirstRunRows(), paper.SecondRunRows(), all);
    return FRgb;
}

void TPaperRowCache::Take(const TPixel* rows, int count, int first, bool all) {
    const auto w = static_cast<std::size_t>(FRgb.width());
    for (int i = 0; i < count; ++i) {
        const TPixel* from = rows + i * w;
        TPixel* held = FGray.data() + (first + i) * w;
        if (!all && std::memcmp(from, held, w) == 0)
            continue;
        std::memcpy(held, from, w);
        auto* out = reinterpret_cast<QRgb*>(FRgb.scanLine(first + i));
        for (std::size_t x = 0; x < w; ++x)
            out[x] = qRgb(from[x], from[x], from[x]);
    }
}

} // namespace lumetra
