// The printer device on Qt's printing: a QPrinter (a real queue or PDF output)
// painted with a QPainter between Begin and End.
//
// Each glyph strip is drawn from an image of its own, cached per (character cell,
// band height): a PDF or a spool file then holds each distinct strip once instead
// of a new image per character.
//
// Qt's PDF and CUPS engines cannot abort a document (their abort() does nothing
// and ending the painter prints the job). So that an aborted document really is
// discarded, a document for a CUPS queue is spooled to a PDF file of our own and
// handed to CUPS only by End(); Abort() deletes it, as it deletes the output of a
// print to file. Engines that can abort (Windows) are simply aborted.
#pragma once

#include "PrinterDevice.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <map>
#include <tuple>

namespace lumetra {

class TQtPrinterDevice final : public TPrinterDevice {
  public:
    explicit TQtPrinterDevice(QPrinter& printer) : FPrinter(printer) {}
    ~TQtPrinterDevice() { Abort(); }

    // Begins the document on the printer as it is set up now. Throws
    // std::runtime_error, naming the printer, when the document cannot be begun.
    void Begin();
    void End();   // sends the document to the printer; throws when it is refused
    void Abort(); // discards it; nothing is printed

    bool Printing() const override { return FPainter.isActive(); }
    int PageHeight() const override;
    int DpiX() const override;
    int DpiY() const override;
    void NewPage() override;
    void DrawStrip(const TGlyphSheet& sheet, const TRect& strip, int x, int y, int width,
                   int height) override;

  private:
    const QImage& StripImage(const TGlyphSheet& sheet, const TRect& strip);

    void RestorePrinter();

    QPrinter& FPrinter;
    QPainter FPainter;
    QString FSpoolQueue; // the CUPS queue a spooled document goes to, or empty
    QString FSpoolFile;
    std::map<std::tuple<int, int, int>, QImage> FStrips;
};

} // namespace lumetra
