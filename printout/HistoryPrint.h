// Printing what is already on the paper: replays sheets of the history through a
// fresh interpreter and the printer mirror, so that the pages have exactly the
// margins, scale and page breaks the Print button gives for the same bytes.
//
// Between two sheets (a clear, a program start) the printout shows the same
// tear-off gap as the window's history (kTearRows rows of TearPixel), drawn at
// the pen and moving it down; a program start also resets the interpreter, as
// the program did, but not the pen.
//
// Called on one thread (the UI thread in the window, the tool's main thread)
// between the device's begin and end of a document, which the caller owns, as it
// owns the index, the source and the device.
#pragma once

#include "engine/GlyphSheet.h"
#include "hardcopy/PrinterDevice.h"
#include "journal/HistoryIndex.h"
#include "journal/JournalSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace lumetra {

// Told how far the replay is (done of total, in journal bytes) now and then;
// answers false to stop.
using TPrintProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Prints sheets [first, last] of `index` onto `device`, whose document is open.
// Returns false when `progress` stopped it (what was drawn stays in the document;
// the caller aborts it).
bool PrintHistory(const THistoryIndex& index, TJournalSource& source, const TGlyphSheet& glyphs,
                  TPrinterDevice& device, std::size_t first, std::size_t last,
                  const TPrintProgress& progress = {});

// Prints index lines [first, end) (what LinesInRows gives for selected rows) the
// same way: from the paper state right after line `first`, a tear where the
// lines cross into another sheet. The same return as PrintHistory.
bool PrintLines(const THistoryIndex& index, TJournalSource& source, const TGlyphSheet& glyphs,
                TPrinterDevice& device, std::size_t first, std::size_t end,
                const TPrintProgress& progress = {});

} // namespace lumetra
