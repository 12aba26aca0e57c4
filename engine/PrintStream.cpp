#include "PrintStream.h"

#include "DeferredPaper.h"
#include "GlyphTable.h"
#include "SheetPaper.h"

namespace lumetra {

// The state moves on first: whatever the paper or the printer does with the byte
// (a printer that fails throws out of here), the state follows the stream as the
// history index and the text search follow it.
template <class TPaper> void TBasicPrintStream<TPaper>::ProcessByte(std::uint8_t b) {
    const TStreamStep step = StepStream(FState, b);
    switch (step.Kind) {
    case TByteKind::LineHeight:
        FPaper.ScrollPaper(step.LineDots);
        return;
    case TByteKind::LineFeed:
        FPaper.RefreshView();
        AdvancePrinter(FState.LineDots);
        return;
    case TByteKind::Cell: {
        // One character cell: the page check for every cell, control bytes
        // included; a glyph strip on the paper and, while printing, on the printer.
        // (Kept in here: as a function of its own, its call showed in the
        // interpreter's benchmark.)
        const bool printing = CheckPrinterPage();
        if (b >= kFirstGlyphByte) {
            const TRect strip = TGlyphSheet::CellStrip(b, kDotPixels * FState.LineDots);
            FPaper.PutStrip(FSheet, strip, step.CellX);
            if (printing)
                FHooks->PrintStrip(FSheet, strip, step.CellX);
        }
        return;
    }
    case TByteKind::Swallowed:
    case TByteKind::CarriageReturn:
    case TByteKind::Escape:
        return;
    }
}

template <class TPaper> void TBasicPrintStream<TPaper>::AdvanceLine() {
    FPaper.ScrollPaper(8);
    AdvancePrinter(8);
}

// The member bodies are visible only here and the header declares these instances extern, so
// another paper type needs a line in both places.
template class TBasicPrintStream<TPaperStrip>;
template class TBasicPrintStream<TDeferredPaper>;
template class TBasicPrintStream<TSheetPaper>;

} // namespace lumetra
