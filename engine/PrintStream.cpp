/*
 * Turns each byte, as classified by ReadStreamByte, into calls on the paper and on the hard-copy
 * hooks if attached. FState carries the column, line height and pending escape from byte to byte.
 * Characters land on the bottom edge without a repaint, and a line feed makes them show; the paper
 * itself moves up only on a line-height escape or AdvanceLine.
 */
#include "PrintStream.h"

#include "DeferredPaper.h"
#include "GlyphTable.h"
#include "SheetPaper.h"
#include "StreamBytes.h"

namespace lumetra {

// Column in the low 17 bits (it stops at TPrintStream::kColumnLimit), the line
// height less one in the next 4, the escape flag above them.
std::uint32_t TStreamState::Pack() const {
    // The column may reach the limit itself, 69632, which fits in 17 bits. Column 34 with 8 dots
    // packs to 34 + (7 << 17) = 917538.
    static_assert(TPrintStream::kColumnLimit < (1 << 17));
    return static_cast<std::uint32_t>(ColumnX) | static_cast<std::uint32_t>(LineDots - 1) << 17 |
           (Escape ? 1u << 21 : 0u);
}

TStreamState TStreamState::Unpack(std::uint32_t packed) {
    TStreamState s;
    s.ColumnX = static_cast<std::int32_t>(packed & 0x1FFFF);
    s.LineDots = static_cast<std::int32_t>((packed >> 17) & 0xF) + 1;
    s.Escape = (packed >> 21) & 1;
    return s;
}

template <class TPaper> void TBasicPrintStream<TPaper>::ProcessByte(std::uint8_t b) {
    const TStreamByte meaning = ReadStreamByte(b, FState.Escape);
    // Set before the switch, so an argument byte ends the escape whether it is used or swallowed.
    FState.Escape = meaning.Kind == TByteKind::Escape;
    switch (meaning.Kind) {
    case TByteKind::LineHeight:
        FState.LineDots = meaning.LineDots;
        FPaper.ScrollPaper(FState.LineDots);
        return;
    case TByteKind::LineFeed:
        FPaper.RefreshView();
        AdvancePrinter(FState.LineDots);
        FState.ColumnX = 0;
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
    const int h = kDotPixels * FState.LineDots;
    const bool printing = CheckPrinterPage();
    if (b >= kFirstGlyphByte) {
        const TRect strip = TGlyphSheet::CellStrip(b, h);
        FPaper.PutStrip(FSheet, strip, FState.ColumnX);
        if (printing)
            FHooks->PrintStrip(FSheet, strip, FState.ColumnX);
    }
    // The limit is a multiple of the cell width, so the column stops exactly on it.
    if (FState.ColumnX < kColumnLimit)
        FState.ColumnX += kCellWidth;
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
