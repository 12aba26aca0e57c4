// The printer mirror: while a document is open, every character the interpreter
// draws on the paper is also drawn on the printer, page after page.
//
// Geometry: a length of n screen pixels is MulDiv(n, dpi, 125) printer pixels, so
// one screen pixel is 1/125 inch on every printer (at 600 dpi: top margin 38,
// bottom guard 154, cell 82, one line of 8 dots 115). The mirror owns the pen
// position, in printer pixels from the page's top; 0 means not yet placed on this
// document, and the first thing printed places it at the top margin.
//
// One thread (the interpreter's); the caller owns the device, which outlives the
// mirror.
#pragma once

#include "PrinterDevice.h"
#include "engine/HardCopyHooks.h"

#include <cstdint>

namespace lumetra {

// a * b / c with a 64-bit intermediate, rounded to nearest, halves away from zero;
// -1 when c is 0.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

class TPrinterMirror final : public THardCopyHooks {
  public:
    static constexpr std::int32_t kScreenPixelsPerInch = 125;

    explicit TPrinterMirror(TPrinterDevice& device) : FDevice(device) {}

    // Where the pen is; ResetPen() before a new document lets its first line
    // start at the top margin.
    std::int32_t PenY() const { return FPrinterY; }
    void ResetPen() { FPrinterY = 0; }
    void PlacePen(std::int32_t y) { FPrinterY = y; }

    // Whether a document is open; reads the resolution and, on the first call of
    // a document, places the pen at the top margin.
    bool PreparePrinter();
    bool CheckPrinterPage() override;
    void PrintStrip(const TGlyphSheet& sheet, const TRect& strip, std::int32_t columnX) override;
    void AdvancePrinter(std::int32_t dots) override;
    // A picture of `width` x `height` screen pixels drawn at the pen from the
    // left margin, moving the pen below it (a new page first when the pen is past
    // the guard line); nothing without a document.
    void PrintRows(const TPixel* rows, int width, int height);

    std::int32_t ScaleX(std::int32_t n) const {
        return MulDiv(n, FPrinterDpiX, kScreenPixelsPerInch);
    }
    std::int32_t ScaleY(std::int32_t n) const {
        return MulDiv(n, FPrinterDpiY, kScreenPixelsPerInch);
    }

    // The printer's pixels per inch as PreparePrinter last read them (1 x 1
    // without a document or with a device that reports none).
    std::int32_t PrinterDpiX() const { return FPrinterDpiX; }
    std::int32_t PrinterDpiY() const { return FPrinterDpiY; }

  private:
    static constexpr std::int32_t FMargin = 8; // left and top margin, screen pixels

    std::int32_t GuardLine() const { return FDevice.PageHeight() - ScaleY(4 * FMargin); }
    void StartPage();

    TPrinterDevice& FDevice;
    std::int32_t FPrinterDpiX = 1;
    std::int32_t FPrinterDpiY = 1;
    std::int32_t FPrinterY = 0;
};

} // namespace lumetra
