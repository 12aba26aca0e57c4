/*
 * Keeps an RGB copy of the paper's ring in storage order, converting rows whose revision is newer
 * than at the last Update and reporting them as picture rows. Draw maps picture rows back through
 * the origin saved by that Update, so Update must come first.
 */
#include "PaperRowCache.h"

#include <QPainter>

#include <algorithm>

namespace lumetra {

TPaperRowCache::TChange TPaperRowCache::Update(const TPaperStrip& paper) {
    const int w = paper.Width();
    const int h = paper.Height();
    TChange change;
    const std::uint64_t moved = paper.RowsMovedUp() - FRowsMovedUp;
    const bool resized = FRgb.width() != w || FRgb.height() != h;
    if (resized)
        FRgb = QImage(w, h, QImage::Format_RGB32);
    // A move of a full height or more leaves no old row to scroll, so it counts as all new.
    change.All = resized || moved >= static_cast<std::uint64_t>(h);
    if (!change.All)
        change.MovedUp = static_cast<int>(moved);

    const int origin = paper.SecondRunRows();
    const std::uint64_t* revisions = paper.RingRowRevisions();
    const TPixel* ring = paper.SecondRun(); // storage row 0
    for (int r = 0; r < h; ++r) {
        if (!change.All && revisions[r] <= FRevision)
            continue;
        const TPixel* from = ring + static_cast<std::size_t>(r) * static_cast<std::size_t>(w);
        auto* out = reinterpret_cast<QRgb*>(FRgb.scanLine(r));
        for (int x = 0; x < w; ++x)
            out[x] = qRgb(from[x], from[x], from[x]);
        // With h 529 and origin 100, storage row 100 is picture row 0 and storage row 0 is picture
        // row 429.
        const int y = r >= origin ? r - origin : r + h - origin;
        change.First = change.First <= change.Last ? std::min(change.First, y) : y;
        change.Last = std::max(change.Last, y);
    }
    if (change.All) {
        change.First = 0;
        change.Last = h - 1;
    }
    FOrigin = origin;
    FRevision = paper.Revision();
    FRowsMovedUp = paper.RowsMovedUp();
    return change;
}

void TPaperRowCache::Draw(QPainter& painter, int top, int bottom) const {
    const int h = FRgb.height();
    top = std::max(top, 0);
    bottom = std::min(bottom, h);
    const int stride = static_cast<int>(FRgb.bytesPerLine());
    // At most two runs of storage rows: up to the end of the ring, then from its start.
    for (int y = top; y < bottom;) {
        // With origin 500 of 529, the first run has 29 rows and the second starts at storage row
        // 0.
        const int r = (FOrigin + y) % h;
        const int n = std::min(bottom - y, h - r);
        const QImage run(FRgb.constScanLine(r), FRgb.width(), n, stride, FRgb.format());
        painter.drawImage(QPoint(0, y), run);
        y += n;
    }
}

} // namespace lumetra
