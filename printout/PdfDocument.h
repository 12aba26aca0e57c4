// A PDF file as a printer: the one set-up of Qt's PDF printer (A4, high
// resolution, a resolution of the caller's) behind the printer device that the
// mirror and PrintHistory draw on. The window's "save as PDF" and lumetra-render's
// --pdf both print through it, so that their pages are the same.
//
// Needs a QGuiApplication (see PrintingGui.h in a tool). One thread; the caller
// begins and ends the document on Device() and owns the file named.
#pragma once

#include "hardcopy/QtPrinterDevice.h"

#include <QPrinter>
#include <QString>

namespace lumetra {

class TPdfDocument {
  public:
    static constexpr int kDefaultDpi = 600;

    TPdfDocument(const QString& fileName, int dpi, const QString& docName);
    TPdfDocument(const TPdfDocument&) = delete;
    TPdfDocument& operator=(const TPdfDocument&) = delete;

    QPrinter& Printer() { return FPrinter; }
    TQtPrinterDevice& Device() { return FDevice; }

  private:
    QPrinter FPrinter{QPrinter::HighResolution};
    TQtPrinterDevice FDevice{FPrinter};
};

} // namespace lumetra
