// The printer device on Qt's printing: a QPrinter (a real queue or PDF output)
// painted with a QPainter between Begin and End.
//
// Each glyph strip is drawn from an image of its own, cached per (character cell,
// band height): a PDF or a spool file then holds each distinct strip once instead
// of a new image per character.
//
// A PDF (print to file, and every document spooled for CUPS) also carries the
// printed text as an invisible layer under the dots (TPdfTextLayer).
//
// A strip that lies wholly right of the paper is neither drawn nor noted for the
// text layer: a line holds no more than fits across the paper, however long it
// runs before its line feed.
//
// A document into which nothing was drawn is discarded by End() instead of
// printed: pressing and releasing Print with nothing arriving ejects no blank
// sheet.
//
// Qt's PDF and CUPS engines cannot abort a document (their abort() does nothing
// and ending the painter prints the job). So that an aborted document really is
// discarded, a document for a CUPS queue is spooled to a PDF file of our own and
// handed to CUPS only by End(); Abort() deletes it, as it deletes the output of a
// print to file. Engines that can abort (Windows) are simply aborted.
#pragma once

#include "PdfTextLayer.h"
#include "PrinterDevice.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <cstddef>
#include <map>
#include <tuple>
#include <vector>

namespace lumetra {

class TQtPrinterDevice final : public TPrinterDocument {
  public:
    explicit TQtPrinterDevice(QPrinter& printer) : FPrinter(printer) {}
    ~TQtPrinterDevice() { Abort(); }

    // Begins the document on the printer as it is set up now. Throws
    // std::runtime_error, naming the printer, when the document cannot be begun.
    void Begin() override;
    // Sends the document to the printer and answers true; an empty document is
    // discarded instead and the answer is false. Throws when it is refused.
    bool End() override;
    void Abort() override; // discards it; nothing is printed

    // Whether PDF documents get the text layer (on by default); for comparing the
    // pages with and without it.
    void SetTextLayer(bool on) { FTextLayerWanted = on; }
    // How many cells the text layer holds for the line it has not drawn yet.
    std::size_t TextLayerCells() const { return FTextLayer.Cells(); }

    bool Printing() const override { return FPainter.isActive(); }
    int PageHeight() const override;
    int DpiX() const override;
    int DpiY() const override;
    void NewPage() override;
    void DrawStrip(const TGlyphSheet& sheet, const TRect& strip, int x, int y, int width,
                   int height) override;
    void DrawRows(const TPixel* pixels, int columns, int rows, int x, int y, int width,
                  int height) override;

  private:
    struct TStripImage {
        QImage Image;
        bool Inked = false; // has a black dot
    };
    const TStripImage& StripImage(const TGlyphSheet& sheet, const TRect& strip);

    void RestorePrinter();

    QPrinter& FPrinter;
    QPainter FPainter;
    QString FSpoolQueue; // the CUPS queue a spooled document goes to, or empty
    QString FSpoolFile;
    std::map<std::tuple<int, int, int>, TStripImage> FStrips;
    // The last picture DrawRows was given: drawn again from the same image, so a
    // PDF embeds it once.
    std::vector<TPixel> FRowsPixels;
    QImage FRowsImage;
    TPdfTextLayer FTextLayer;
    bool FTextLayerWanted = true;
    bool FTextLayerOn = false; // for this document
    bool FDrawn = false;       // a cell with a black dot was printed (on the paper or not)
    int FPaperWidth = 0;       // printer pixels, for this document
};

} // namespace lumetra
