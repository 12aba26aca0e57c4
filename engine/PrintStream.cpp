#include "PrintStream.h"

#include "GlyphTable.h"

namespace lumetra {

namespace {
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kFirstLineHeight = 0xF0;
constexpr std::uint8_t kLastLineHeight = 0xF7;
} // namespace

void TPrintStream::ResetStream() {
    FColumnX = 0;
    FPrinterY = 0;
    FEscape = false;
    FLineDots = 16;
}

void TPrintStream::ProcessByte(std::uint8_t b) {
    if (FEscape) {
        FEscape = false;
        if (b >= kFirstLineHeight && b <= kLastLineHeight) {
            FLineDots = b - (kFirstLineHeight - 1);
            FPaper.ScrollPaper(FLineDots);
        }
        return;
    }
    switch (b) {
    case kLineFeed:
        FPaper.RefreshView();
        AdvancePrinter(FLineDots);
        FColumnX = 0;
        return;
    case kCarriageReturn:
        return;
    case kEscape:
        FEscape = true;
        return;
    default:
        DrawCharacter(b);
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
