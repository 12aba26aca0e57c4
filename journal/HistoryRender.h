// Drawing any rows of the history strip (HistoryIndex.h) into a caller's buffer.
//
// Each sheet part is drawn by replaying the journal from the index line just
// above it through a fresh TPrintStream on a small paper, so the cost depends on
// the rows asked for, not on the journal's length. Rows outside the strip are
// white; the gap between sheets shows a torn edge (TearPixel), the same in the
// window, in images and on paper.
//
// Called on the thread that owns the index and the source (the UI thread in the
// program); the caller owns the buffer: kPaperWidth pixels per row, top to bottom.
#pragma once

#include "HistoryIndex.h"
#include "JournalSource.h"
#include "engine/GlyphSheet.h"
#include "engine/Raster.h"

#include <cstdint>

namespace lumetra {

// Row `row` (0 .. kTearRows-1) of the gap between two sheets, at column x.
TPixel TearPixel(int x, int row);

// Rows [firstRow, firstRow + rows) of the history strip into `out`.
void RenderHistoryRows(const THistoryIndex& index, TJournalSource& source,
                       const TGlyphSheet& glyphs, std::int64_t firstRow, int rows, TPixel* out);

// Paper rows [top, bottom) of sheet `sheet` (paper rows as in THistorySheet:
// 0 is the top edge of the sheet's first window-high paper) into `out`.
void RenderSheetRows(const THistoryIndex& index, TJournalSource& source, const TGlyphSheet& glyphs,
                     std::size_t sheet, std::int64_t top, std::int64_t bottom, TPixel* out);

} // namespace lumetra
