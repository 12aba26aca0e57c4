/*
 * Turns screen pixels into printer pixels and walks a pen down the pages of the open document.
 * Checking the page and feeding paper both read the device's state and resolution first; drawing a
 * strip does not, so a page check must come before it. Strips leave the pen in place, while feeds
 * and pictures move it.
 */
#include "PrinterMirror.h"

namespace lumetra {

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0)
        return -1;
    std::int64_t product = static_cast<std::int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    if (product < 0)
        product = -product;
    const std::int64_t divisor = c < 0 ? -static_cast<std::int64_t>(c) : c;
    // Adding half the divisor rounds the magnitude: 8 * 600 / 125 gives (4800 + 62) / 125 = 38.
    // The sign is put back afterwards, so -8 gives -38.
    std::int64_t q = (product + divisor / 2) / divisor;
    if (negative)
        q = -q;
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return static_cast<std::int32_t>(q);
}

bool TPrinterMirror::PreparePrinter() {
    if (FDevice.Printing()) {
        FPrinterDpiX = FDevice.DpiX();
        FPrinterDpiY = FDevice.DpiY();
        if (FPrinterY == 0)
            FPrinterY = ScaleY(FMargin);
        return true;
    }
    FPrinterDpiX = FPrinterDpiY = 1;
    return false;
}

void TPrinterMirror::StartPage() {
    FDevice.NewPage();
    FPrinterY = ScaleY(FMargin);
}

bool TPrinterMirror::CheckPrinterPage() {
    if (!PreparePrinter())
        return false;
    if (FPrinterY >= GuardLine())
        StartPage();
    return true;
}

void TPrinterMirror::PrintStrip(const TGlyphSheet& sheet, const TRect& strip,
                                std::int32_t columnX) {
    FDevice.DrawStrip(sheet, strip, ScaleX(FMargin + columnX), FPrinterY, ScaleX(kCellWidth),
                      ScaleY(strip.Height));
}

void TPrinterMirror::AdvancePrinter(std::int32_t dots) {
    if (!PreparePrinter())
        return;
    // Past the guard line the feed is replaced by the page change, not added to it: the new page
    // starts exactly at the top margin.
    if (FPrinterY < GuardLine())
        FPrinterY += ScaleY(kDotPixels * dots);
    else
        StartPage();
}

void TPrinterMirror::PrintRows(const TPixel* rows, int width, int height) {
    if (!CheckPrinterPage())
        return;
    FDevice.DrawRows(rows, width, height, ScaleX(FMargin), FPrinterY, ScaleX(width),
                     ScaleY(height));
    FPrinterY += ScaleY(height);
}

} // namespace lumetra
