// The invisible text layer of a printed PDF: the characters of every printed line,
// spelled as in the text transcript, laid under the dots one glyph per cell, so
// that a PDF reader finds, selects and copies what was printed.
//
// TQtPrinterDevice (UI thread) feeds it every glyph strip it draws and has it
// draw the collected line with the document's painter before the pen moves to
// another line, before a new page and before the document ends. The glyphs are
// painted fully transparent: nothing on the page changes, only the text is there.
#pragma once

#include "engine/Raster.h"

#include <QPainter>
#include <QRawFont>

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace lumetra {

class TPdfTextLayer {
  public:
    // Notes the character whose glyph strip `strip` was drawn onto (x, y, width,
    // height). A strip on another line first draws the line collected so far. A
    // strip on a cell already noted replaces it, as its dots replace the cell's: a
    // line holds one character for each cell it reaches.
    void Add(QPainter& painter, const TRect& strip, int x, int y, int width, int height);
    // Draws the collected line and forgets it.
    void Flush(QPainter& painter);
    // Forgets the collected line without drawing it.
    void Discard() { FCells.clear(); }
    // How many cells the collected line holds.
    std::size_t Cells() const { return FCells.size(); }

  private:
    struct TCell {
        int X;
        int Glyph; // 0..63
    };
    struct TFonts {
        QRawFont Mono;   // one advance for every character: one glyph per cell
        QRawFont Marks;  // combining marks with no advance of their own
        qreal Advance{}; // the mono font's advance
    };
    const TFonts& Fonts(int pixelSize);

    int FY = 0, FWidth = 0, FHeight = 0;
    std::vector<TCell> FCells;
    std::map<int, TFonts> FFonts;
};

} // namespace lumetra
