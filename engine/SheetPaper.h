// A paper that keeps the whole sheet: it takes the same calls from the
// interpreter as TPaperStrip, draws them on a window-high paper, and keeps every
// row that moves off that paper's top edge, so that at the end it holds the
// sheet as a paper tall enough never to lose a row would (the history's sheet,
// journal/HistoryIndex.h): from the first row a strip reached (or, when none
// did, the window-high paper at the end) down to the bottom edge.
//
// Why: lumetra-render --sheet reads a stream of any length in blocks, once; only
// the sheet's own rows are kept (one byte a pixel, in one buffer that grows), and
// rows above the first strip, which never show, are not kept at all.
//
// A move that would take the sheet further than `maxScroll` starts a new sheet
// on a white paper, without that move, as the history does. A sheet taller than
// `maxRows` keeps nothing more (its picture is refused): only its height is
// followed, until a new sheet starts. One thread; the glyph sheet must outlive
// the paper.
#pragma once

#include "GlyphSheet.h"
#include "PaperStrip.h"
#include "Raster.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace lumetra {

class TSheetPaper {
  public:
    TSheetPaper(std::uint32_t maxScroll, std::int64_t maxRows);

    int Width() const { return kPaperWidth; }
    int Height() const { return kPaperHeight; }

    // The calls TPaperStrip takes from the interpreter. There is no view to tell.
    void ClearPaper();
    void ScrollPaper(int dots);
    void PutStrip(const TGlyphSheet& sheet, const TRect& strip, int x);
    void RefreshView() {}

    // The sheet's height in rows, as it stands.
    std::int64_t Rows() const;
    // Whether the sheet's rows are all kept: false once it grew past `maxRows`,
    // or when there was no memory to keep them.
    bool Kept() const { return !FTooTall && !FNoMemory; }
    // Puts the window-high paper below the kept rows and gives the sheet's
    // Rows() rows, Width() pixels each, top to bottom; null unless Kept(). Valid
    // until the paper is called again.
    const TPixel* Finish();

  private:
    struct TFree {
        void operator()(TPixel* p) const { std::free(p); }
    };
    // Room for `rows` kept rows; false when there is no memory for them.
    bool Reserve(std::size_t rows);
    void Keep(int rows); // the top `rows` rows of the paper, before they move off
    void Forget();

    const std::uint32_t FMaxScroll;
    const std::int64_t FMaxRows;
    TPaperStrip FPaper;
    std::uint32_t FScroll = 0;                // pixels the sheet has moved up
    std::uint32_t FMinStripTop = UINT32_MAX;  // highest sheet row a strip reached
    std::uint32_t FKeptFrom = 0;              // sheet row of the first kept row
    std::unique_ptr<TPixel, TFree> FKept;     // rows kept since the first strip
    std::size_t FKeptRows = 0, FCapacity = 0; // in rows
    bool FTooTall = false;
    bool FNoMemory = false;
};

} // namespace lumetra
