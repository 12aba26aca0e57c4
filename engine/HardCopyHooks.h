// Seam between the stream interpreter and a hard-copy mirror (a real printer).
//
// TPrintStream calls these on its own thread (the UI thread in the program),
// from inside ProcessByte, in this pattern:
//   - CheckPrinterPage() once for every byte that takes a character cell, control
//     bytes below 32 included. It answers whether a document is open and may start
//     a new page first.
//   - PrintStrip() right after the paper copy of a character (byte >= 32), only
//     when CheckPrinterPage() just answered true. `strip` is the glyph-sheet
//     rectangle (17 x band height) and `columnX` the paper column in screen pixels.
//   - AdvancePrinter(dots) on a line feed (dots = current line height) and for
//     the Adv button (8). It does nothing while no document is open.
// The mirror owns the printer's pen position; the interpreter knows nothing of it
// (TStreamState is the paper's side only). The stream does not own the
// hooks; with none attached it behaves as if no document were open.
#pragma once

#include "GlyphSheet.h"
#include "Raster.h"

#include <cstdint>

namespace lumetra {

class THardCopyHooks {
  public:
    virtual bool CheckPrinterPage() = 0;
    virtual void PrintStrip(const TGlyphSheet& sheet, const TRect& strip, std::int32_t columnX) = 0;
    virtual void AdvancePrinter(std::int32_t dots) = 0;

  protected:
    ~THardCopyHooks() = default;
};

} // namespace lumetra
