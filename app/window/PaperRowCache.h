// The paper as the screen shows it: its rows in the screen's format (32-bit RGB),
// kept between repaints, with what changed since the previous look.
//
// A new line moves the whole picture up, but on the paper it changes only the few
// rows that enter at the bottom: scrolling just moves the ring's origin. So the
// view scrolls what is already on screen and repaints only the rows that Update()
// reports, and those it draws from here without converting. The cache is the
// picture the screen is meant to show: the view paints from it, never from the
// paper directly, so what it scrolled and what it paints always agree.
// UI thread only; the cache owns its copies and does not keep the paper.
#pragma once

#include "engine/PaperStrip.h"

#include <QImage>

#include <cstdint>

class QPainter;

namespace lumetra {

class TPaperRowCache {
  public:
    // What Update() found since the previous Update().
    struct TChange {
        bool All = false; // everything is new: repaint it all, scroll nothing
        int MovedUp = 0;  // rows the picture moved up
        // Rows (top edge = 0, as the picture is now) that differ from what the
        // move alone would show; an empty range when First > Last.
        int First = 0;
        int Last = -1;
    };

    // Brings the cache up to date with `paper`, converting only rows that changed.
    TChange Update(const TPaperStrip& paper);

    // Draws rows [top, bottom) of the picture as of the last Update(), at (0, top).
    void Draw(QPainter& painter, int top, int bottom) const;

    // Rows in storage order (row r of the ring).
    const QImage& Ring() const { return FRgb; }

  private:
    QImage FRgb;
    int FOrigin = 0;
    std::uint64_t FRevision = 0;
    std::uint64_t FRowsMovedUp = 0;
};

} // namespace lumetra
