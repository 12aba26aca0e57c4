// Any rows of the history strip as one picture, for the window's copy and save of
// a sheet and for lumetra-render --sheet and --journal. Drawn in bands that stay
// in the processor's cache, each replayed from the index line above it
// (journal/HistoryRender.h). One thread; the caller owns the index and source.
#pragma once

#include "engine/GlyphSheet.h"
#include "journal/HistoryIndex.h"
#include "journal/JournalSource.h"

#include <QImage>

#include <cstdint>

namespace lumetra {

// History rows [first, first + rows), white outside the strip, as a paper picture
// (qtimage/PaperImage.h); a null image when there is no memory for it.
QImage HistoryImage(const THistoryIndex& index, TJournalSource& source, const TGlyphSheet& glyphs,
                    std::int64_t first, std::int64_t rows);

} // namespace lumetra
