#include "PrintStream.h"

#include "DeferredPaper.h"
#include "GlyphTable.h"
#include "StreamBytes.h"

namespace lumetra {

template <class TPaper> void TBasicPrintStream<TPaper>::ResetStream() {
    FColumnX = 0;
    FPrinterY = 0;
    FEscape = false;
    FLineDots = 16;
}

template <class TPaper> void TBasicPrintStream<TPaper>::ProcessByte(std::uint8_t b) {
    const TStreamByte meaning = ReadStreamByte(b, FEscape);
    FEscape = meaning.Kind == TByteKind::Escape;
    switch (meaning.Kind) {
    case TByteKind::LineHeight:
        FLineDots = meaning.LineDots;
        FPaper.ScrollPaper(FLineDots);
        return;
    case TByteKind::LineFeed:
        FPaper.RefreshView();
        AdvancePrinter(FLineDots);
        FColumnX = 0;
        return;
    case TByteKind::Cell:
        DrawCharacter(b);
        return;
    case TByteKind::Swallowed:
    case TByteKind::CarriageReturn:
    case TByteKind::Escape:
        return;
    }
}

template <class TPaper> void TBasicPrintStream<TPaper>::DrawCharacter(std::uint8_t b) {
    const int h = kDotPixels * FLineDots;
    const bool printing = CheckPrinterPage();
    if (b >= kFirstGlyphByte) {
        const TRect strip = TGlyphSheet::CellStrip(b, h);
        FPaper.PutStrip(FSheet, strip, FColumnX);
        if (printing)
            FHooks->PrintStrip(FSheet, strip, FColumnX);
    }
    if (FColumnX < kColumnLimit)
        FColumnX += kCellWidth;
}

template <class TPaper> void TBasicPrintStream<TPaper>::AdvanceLine() {
    FPaper.ScrollPaper(8);
    AdvancePrinter(8);
}

template class TBasicPrintStream<TPaperStrip>;
template class TBasicPrintStream<TDeferredPaper>;

} // namespace lumetra
