/*
 * Carries one printed document from Begin through strips, pictures and page breaks to End or
 * Abort. The active painter is what marks a document as open. A non-empty FSpoolQueue marks one
 * that is painted into a temporary PDF, and End and Abort choose their path by it, then put the
 * printer's settings back through RestorePrinter. Text for the invisible layer collects beside the
 * drawing and must be flushed while the painter is still active and on the same page.
 */
#include "QtPrinterDevice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#ifdef LUMETRA_SPOOL_TO_CUPS
#include "CupsSpool.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace lumetra {

void TQtPrinterDevice::Begin() {
    if (FPainter.isActive())
        return;
    // Read before spooling changes the output file, so that an error names the queue the user
    // chose and not the temporary file.
    const QString target =
        FPrinter.outputFileName().isEmpty() ? FPrinter.printerName() : FPrinter.outputFileName();
#ifdef LUMETRA_SPOOL_TO_CUPS
    if (FPrinter.outputFormat() == QPrinter::NativeFormat && !FPrinter.printerName().isEmpty() &&
        CupsAvailable()) {
        QTemporaryFile spool(QDir::temp().filePath(QStringLiteral("lumetra-spool-XXXXXX.pdf")));
        // The file must outlive this object, because the painter writes to it later; End, Abort or
        // a failed start removes it. If it cannot be opened, the document goes straight to the
        // printer.
        spool.setAutoRemove(false);
        if (spool.open()) {
            FSpoolQueue = FPrinter.printerName();
            FSpoolFile = spool.fileName();
            FPrinter.setOutputFileName(FSpoolFile); // same page, same resolution, as PDF
        }
    }
#endif
    if (!FPainter.begin(&FPrinter)) {
        if (!FSpoolFile.isEmpty())
            QFile::remove(FSpoolFile);
        RestorePrinter();
        const QString where =
            target.isEmpty() ? QStringLiteral("the default printer (none is set up)") : target;
        throw std::runtime_error(
            QStringLiteral("Printing could not be started on %1.").arg(where).toStdString());
    }
    FPainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    FPainter.setRenderHint(QPainter::Antialiasing, false);
    FDrawn = false;
    // The painter's origin is on the paper, never right of its left edge.
    FPaperWidth = static_cast<int>(std::ceil(FPrinter.paperRect(QPrinter::DevicePixel).width()));
    FTextLayer.Discard();
    // Decided after the switch to a spool file, so a spooled document counts as PDF too.
    FTextLayerOn = FTextLayerWanted && FPrinter.outputFormat() == QPrinter::PdfFormat;
}

void TQtPrinterDevice::RestorePrinter() {
    // Without a spooled document the printer's settings were never changed, so there is nothing to
    // put back.
    if (FSpoolQueue.isEmpty())
        return;
    FPrinter.setOutputFileName(QString());
    FPrinter.setOutputFormat(QPrinter::NativeFormat);
    FPrinter.setPrinterName(FSpoolQueue);
    FSpoolQueue.clear();
    FSpoolFile.clear();
}

bool TQtPrinterDevice::End() {
    if (!FPainter.isActive())
        return false;
    // Blank strips leave FDrawn false, so a document of nothing but spaces is discarded as well.
    if (!FDrawn) {
        Abort();
        return false;
    }
    if (FTextLayerOn)
        FTextLayer.Flush(FPainter);
    const bool written = FPainter.end();
    if (FSpoolQueue.isEmpty()) {
        if (!written)
            throw std::runtime_error("The printer did not accept the document.");
        return true;
    }
#ifdef LUMETRA_SPOOL_TO_CUPS
    // Copied first, because RestorePrinter clears both fields. Restoring before the job is queued
    // leaves the printer ready for another Begin even when this throws.
    const QString queue = FSpoolQueue, file = FSpoolFile;
    RestorePrinter();
    std::string reason = "spooling failed";
    const int job = written
                        ? CupsPrintFile(queue.toStdString(), QFile::encodeName(file).toStdString(),
                                        FPrinter.docName().toStdString(), reason)
                        : 0;
    QFile::remove(file);
    if (job == 0)
        throw std::runtime_error(QStringLiteral("The printer %1 did not accept the document: %2.")
                                     .arg(queue, QString::fromStdString(reason))
                                     .toStdString());
#endif
    return true;
}

void TQtPrinterDevice::Abort() {
    FTextLayer.Discard();
    if (!FPainter.isActive())
        return;
    // A spooled document skips abort(), since its file still has to be deleted and the printer
    // restored below.
    if (FSpoolQueue.isEmpty() && FPrinter.abort()) {
        FPainter.end();
        return;
    }
    // The engine cannot abort: end the document where it cannot reach a printer,
    // and throw it away.
    const QString file = FSpoolQueue.isEmpty() ? FPrinter.outputFileName() : FSpoolFile;
    // Ending the painter may still write to the file, so the removal comes after it.
    FPainter.end();
    if (!file.isEmpty())
        QFile::remove(file);
    RestorePrinter();
}

int TQtPrinterDevice::PageHeight() const {
    return FPrinter.height();
}

int TQtPrinterDevice::DpiX() const {
    return FPrinter.logicalDpiX();
}
int TQtPrinterDevice::DpiY() const {
    return FPrinter.logicalDpiY();
}

void TQtPrinterDevice::NewPage() {
    // The collected line belongs to the page being left; flushed later, its text would land on the
    // next one.
    if (FTextLayerOn)
        FTextLayer.Flush(FPainter);
    if (!FPrinter.newPage())
        throw std::runtime_error("The printer could not start a new page.");
}

const TQtPrinterDevice::TStripImage& TQtPrinterDevice::StripImage(const TGlyphSheet& sheet,
                                                                  const TRect& strip) {
    // Neither the sheet nor the strip's width is in the key, so one device relies on a single
    // sheet and one width per cell. The returned reference stays valid as the map grows.
    const auto key = std::make_tuple(strip.Left, strip.Top, strip.Height);
    auto found = FStrips.find(key);
    if (found != FStrips.end())
        return found->second;
    TStripImage made{QImage(strip.Width, strip.Height, QImage::Format_Mono)};
    made.Image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < strip.Height; ++y)
        for (int x = 0; x < strip.Width; ++x) {
            const bool black = sheet.Pixel(strip.Left + x, strip.Top + y) == kBlack;
            made.Image.setPixel(x, y, black ? 0 : 1);
            made.Inked = made.Inked || black;
        }
    return FStrips.emplace(key, std::move(made)).first->second;
}

void TQtPrinterDevice::DrawStrip(const TGlyphSheet& sheet, const TRect& strip, int x, int y,
                                 int width, int height) {
    const TStripImage& image = StripImage(sheet, strip);
    // Noted before the paper check, so ink beyond the right edge still keeps the document from
    // counting as empty.
    FDrawn = FDrawn || image.Inked;
    // Wholly right of the paper, where a line that never ends goes on (the column
    // stops growing only far out, and then prints over its last cell): it would
    // not show, and the page and the text layer would hold it until the line or
    // the page ends.
    if (x >= FPaperWidth)
        return;
    FPainter.drawImage(QRect(x, y, width, height), image.Image);
    if (FTextLayerOn)
        FTextLayer.Add(FPainter, strip, x, y, width, height);
}

} // namespace lumetra

namespace lumetra {

void TQtPrinterDevice::DrawRows(const TPixel* pixels, int columns, int rows, int x, int y,
                                int width, int height) {
    const std::size_t size = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    // The shape is compared as well as the pixels, because 4 x 6 and 6 x 4 pictures hold equally
    // many.
    if (FRowsImage.width() != columns || FRowsImage.height() != rows ||
        !std::equal(pixels, pixels + size, FRowsPixels.begin(), FRowsPixels.end())) {
        FRowsPixels.assign(pixels, pixels + size);
        FRowsImage = QImage(columns, rows, QImage::Format_Grayscale8);
        // Copied row by row because QImage pads each line to a multiple of four bytes: 5 columns
        // take 8 bytes there but 5 in the source.
        for (int r = 0; r < rows; ++r)
            std::memcpy(FRowsImage.scanLine(r), pixels + static_cast<std::size_t>(r) * columns,
                        static_cast<std::size_t>(columns));
    }
    FPainter.drawImage(QRect(x, y, width, height), FRowsImage);
}

} // namespace lumetra
