// The paper's rows as the screen wants them (32-bit RGB), kept between repaints.
//
// Converting the 8-bit paper for every repaint cost most of the window's CPU time
// while printing: a repaint shows the whole paper, but a new line changes only a
// few dozen of its rows, since scrolling just moves the ring's origin. The cache
// holds the ring in its own (physical) row order; Update() converts only the rows
// that differ from what it holds, and the view then draws without converting.
// UI thread only; the cache owns its copies and does not keep the paper.
#pragma once

#include "engine/PaperStrip.h"

#include <QImage>

#include <vector>

namespace lumetra {

class TPaperRowCache {
  public:
    // Brings the cache up to date with `paper`. Row r of the result is row r of
    // the ring: the paper's second run, then its first.
    const QImage& Update(const TPaperStrip& paper);

  private:
    void Take(const TPixel* rows, int count, int first, bool all);

    QImage FRgb;
    std::vector<TPixel> FGray; // what FRgb shows, as the paper holds it
};

} // namespace lumetra
