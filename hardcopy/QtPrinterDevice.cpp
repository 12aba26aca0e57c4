#include "QtPrinterDevice.h"

#include <cstring>
#include <stdexcept>

namespace lumetra {

void TQtPrinterDevice::Begin() {
    if (FPainter.isActive())
        return;
    if (!FPainter.begin(&FPrinter)) {
        QString where = FPrinter.outputFileName().isEmpty() ? FPrinter.printerName() : FPrinter.outputFileName();
        if (where.isEmpty())
            where = QStringLiteral("the default printer (none is set up)");
        throw std::runtime_error(
            QStringLiteral("Printing could not be started on %1.").arg(where).toStdString());
    }
    FPainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    FPainter.setRenderHint(QPainter::Antialiasing, false);
}

void TQtPrinterDevice::End() {
    if (FPainter.isActive() && !FPainter.end())
        throw std::runtime_error("The printer did not accept the document.");
}

void TQtPrinterDevice::Abort() {
    if (!FPainter.isActive())
        return;
    FPrinter.abort();
    FPainter.end();
}

int TQtPrinterDevice::PageHeight() const { return FPrinter.height(); }

int TQtPrinterDevice::DpiX() const { return FPrinter.logicalDpiX(); }
int TQtPrinterDevice::DpiY() const { return FPrinter.logicalDpiY(); }

void TQtPrinterDevice::NewPage() {
    if (!FPrinter.newPage())
        throw std::runtime_error("The printer could not start a new page.");
}

const QImage& TQtPrinterDevice::StripImage(const TGlyphSheet& sheet, const TRect& strip) {
    const auto key = std::make_tuple(strip.Left, strip.Top, strip.Height);
    auto found = FStrips.find(key);
    if (found != FStrips.end())
        return found->second;
    QImage image(strip.Width, strip.Height, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < strip.Height; ++y)
        for (int x = 0; x < strip.Width; ++x)
            image.setPixel(x, y, sheet.Pixel(strip.Left + x, strip.Top + y) == kBlack ? 0 : 1);
    return FStrips.emplace(key, std::move(image)).first->second;
}

void TQtPrinterDevice::DrawStrip(const TGlyphSheet& sheet, const TRect& strip, int x, int y, int width,
                                 int height) {
    FPainter.drawImage(QRect(x, y, width, height), StripImage(sheet, strip));
}

} // namespace lumetra
