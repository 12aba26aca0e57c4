// Seam between the printer mirror's geometry and a real printer.
//
// TPrinterMirror (UI thread) asks the device, for every character and line feed
// while a document is open, whether a document is open, the page height and the
// resolution, and tells it to start a new page or to draw a glyph strip stretched
// to a rectangle in printer pixels. Beginning, ending and aborting the document
// belong to whoever owns the device (the window's Print button, the render tool).
// The device does not own the glyph sheet; it may keep copies of strips it has
// been given. DrawRows puts other pictures on the page (the tear-off gap between
// the sheets of a printed history, see printout/HistoryPrint.h).
#pragma once

#include "engine/GlyphSheet.h"
#include "engine/Raster.h"

namespace lumetra {

class TPrinterDevice {
  public:
    virtual bool Printing() const = 0;  // a document is open
    virtual int PageHeight() const = 0; // printer pixels
    virtual int DpiX() const = 0;       // printer pixels per inch across
    virtual int DpiY() const = 0;       // and down
    virtual void NewPage() = 0;
    // Stretches `strip` of the sheet onto the rectangle (x, y, width, height),
    // every dot a sharp rectangle (no smoothing).
    virtual void DrawStrip(const TGlyphSheet& sheet, const TRect& strip, int x, int y, int width,
                           int height) = 0;
    // Stretches a picture of `rows` x `columns` screen pixels (row after row; 0
    // black, 255 white, greys between) onto the rectangle (x, y, width, height).
    virtual void DrawRows(const TPixel* pixels, int columns, int rows, int x, int y, int width,
                          int height) {
        (void)pixels, (void)columns, (void)rows, (void)x, (void)y, (void)width, (void)height;
    }

  protected:
    ~TPrinterDevice() = default;
};

// A device whose document its owner begins and ends (the Print button's printer,
// a PDF file): what the printer core drives while Print is down.
class TPrinterDocument : public TPrinterDevice {
  public:
    // Begins a document on the device as it is set up now; throws
    // std::runtime_error when it cannot be begun.
    virtual void Begin() = 0;
    // Sends the document; false when nothing was drawn into it (it is discarded).
    virtual bool End() = 0;
    // Discards the document: nothing is printed.
    virtual void Abort() = 0;

  protected:
    ~TPrinterDocument() = default;
};

} // namespace lumetra
