// The paper strip: a white raster 20 cells wide onto which glyph strips are copied
// along the bottom edge and which moves up as lines are added.
//
// Rows are kept in a ring: scrolling moves the ring's origin and whitens only the
// rows that enter at the bottom, so the cost of a line does not grow with the
// paper's height. Row(y) gives the row y pixels below the visible top edge.
#pragma once

#include "GlyphSheet.h"
#include "PaperObserver.h"
#include "Raster.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumetra {

constexpr int kPaperWidth = 340;  // 20 cells of 17 pixels
constexpr int kPaperHeight = 529; // the window's paper: 176 dot rows plus one pixel

class TPaperStrip {
  public:
    explicit TPaperStrip(int height = kPaperHeight);

    int Width() const { return kPaperWidth; }
    int Height() const { return FHeight; }

    void SetObserver(TPaperObserver* observer) { FObserver = observer; }

    // Fills the raster with white and repaints the view.
    void ClearPaper();
    // Moves the picture up by 3 x dots pixels, whitens the band that enters at the
    // bottom and repaints the view.
    void ScrollPaper(int dots);
    // Copies `strip` of the sheet one to one with its top-left at (x, Height - h),
    // clipped to the paper; where the strip lies outside the sheet it copies white.
    // Does not repaint the view.
    void PutStrip(const TGlyphSheet& sheet, const TRect& strip, int x);
    // Asks the view to repaint so that strips put since the last repaint show.
    void RefreshView();
    // Moves the rows in storage, in place, so that the top edge is stored first
    // and FirstRun() holds the whole paper: for a caller that hands the raster on
    // as one picture without a copy. The picture stays; every ring row counts as
    // changed. Does not repaint the view.
    void StraightenRing();

    // Row y (0 = top edge of the visible paper), Width() pixels.
    const TPixel* Row(int y) const { return FPixels.data() + PhysicalRow(y) * kPaperWidth; }
    TPixel Pixel(int x, int y) const { return Row(y)[x]; }

    // The ring as two runs of whole rows, top part first; a viewer can show them
    // without copying. FirstRows + SecondRows == Height().
    const TPixel* FirstRun() const { return Row(0); }
    int FirstRunRows() const { return FHeight - FTop; }
    const TPixel* SecondRun() const { return FPixels.data(); }
    int SecondRunRows() const { return FTop; }

    // What changed, for a view that repaints only that. Revision() grows with
    // every change of a pixel; RingRowRevisions()[r] is the revision at which row
    // r of the ring (in storage order, SecondRun() is row 0) last changed.
    // RowsMovedUp() counts the rows the picture has moved up since the paper was
    // made; a clear counts as moving it all out of sight.
    std::uint64_t Revision() const { return FRevision; }
    const std::uint64_t* RingRowRevisions() const { return FRowRevisions.data(); }
    std::uint64_t RowsMovedUp() const { return FRowsMovedUp; }

  private:
    std::size_t PhysicalRow(int y) const {
        int r = FTop + y;
        if (r >= FHeight)
            r -= FHeight;
        return static_cast<std::size_t>(r);
    }
    // Row y, marked as changed in the current revision.
    TPixel* MutableRow(int y) {
        const std::size_t r = PhysicalRow(y);
        FRowRevisions[r] = FRevision;
        return FPixels.data() + r * kPaperWidth;
    }
    void MarkAllChanged();
    void Notify() {
        if (FObserver)
            FObserver->PaperChanged();
    }

    int FHeight;
    int FTop = 0; // physical row that is shown at the top edge
    std::vector<TPixel> FPixels;
    std::uint64_t FRevision = 0;
    std::vector<std::uint64_t> FRowRevisions; // per ring row
    std::uint64_t FRowsMovedUp = 0;
    TPaperObserver* FObserver = nullptr;
};

} // namespace lumetra
