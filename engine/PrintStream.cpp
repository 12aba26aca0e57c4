#include "PrintStream.h"

#include "DeferredPaper.h"
#include "GlyphTable.h"
#include "SheetPaper.h"

namespace lumetra {

// The state moves on first: whatever the paper or the printer does with the byte
// (a printer that fails throws out of here), the state follows the stream as the
// history index and the text search follow it.
template <class TPaper> TByteKind TBasicPrintStream<TPaper>::ProcessByte(std::uint8_t b) {
    const TStreamStep step = StepStream(FState, b);
    switch (step.Kind) {
    case TByteKind::LineHeight:
        FPaper.ScrollPaper(step.LineDots);
        break;
    case TByteKind::LineFeed:
        FPaper.RefreshView();
        AdvancePrinter(FState.LineDots);
        break;
    case TByteKind::Cell:
        DrawCharacter(b, step.CellX);
        break;
    case TByteKind::Swallowed:
    case TByteKind::CarriageReturn:
    case TByteKind::Escape:
        break;
    }
    return step.Kind;
}

template <class TPaper>
void TBasicPrintStream<TPaper>::DrawCharacter(std::uint8_t b, std::int32_t columnX) {
    const int h = kDotPixels * FState.LineDots;
    const bool printing = CheckPrinterPage();
    if (b >= kFirstGlyphByte) {
        const TRect strip = TGlyphSheet::CellStrip(b, h);
        FPaper.PutStrip(FSheet, strip, columnX);
        if (printing)
            FHooks->PrintStrip(FSheet, strip, columnX);
    }
}

template <class TPaper> void TBasicPrintStream<TPaper>::AdvanceLine() {
    FPaper.ScrollPaper(8);
    AdvancePrinter(8);
}

template class TBasicPrintStream<TPaperStrip>;
template class TBasicPrintStream<TDeferredPaper>;
template class TBasicPrintStream<TSheetPaper>;

} // namespace lumetra
