#include "PrintStream.h"

#include "GlyphTable.h"
#include "StreamBytes.h"

namespace lumetra {

void TPrintStream::ResetStream() {
    FColumnX = 0;
    FPrinterY = 0;
    FEscape = false;
    FLineDots = 16;
}

void TPrintStream::ProcessByte(std::uint8_t b) {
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

void TPrintStream::DrawCharacter(std::uint8_t b) {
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

void TPrintStream::AdvanceLine() {
    FPaper.ScrollPaper(8);
    AdvancePrinter(8);
}

} // namespace lumetra
