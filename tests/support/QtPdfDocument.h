// A PDF file through Qt's PDF printer: QPrinter set up as the program's PDFs
// were before they had a writer of their own (A4, high resolution, a resolution
// of the caller's) behind the printer device that the mirror and PrintHistory
// draw on. What a print to file from the print dialog gives; the tests compare
// the program's PDFs with it.
//
// Needs a QGuiApplication. One thread; the caller begins and ends the document
// on Device() and owns the file named.
#pragma once

#include "hardcopy/QtPrinterDevice.h"

#include <QPageSize>
#include <QPrinter>
#include <QString>

namespace lumetra::test {

class TQtPdfDocument {
  public:
    TQtPdfDocument(const QString& fileName, int dpi, const QString& docName) {
        FPrinter.setOutputFormat(QPrinter::PdfFormat);
        FPrinter.setOutputFileName(fileName);
        FPrinter.setResolution(dpi);
        FPrinter.setPageSize(QPageSize(QPageSize::A4));
        FPrinter.setDocName(docName);
    }
    TQtPdfDocument(const TQtPdfDocument&) = delete;
    TQtPdfDocument& operator=(const TQtPdfDocument&) = delete;

    QPrinter& Printer() { return FPrinter; }
    TQtPrinterDevice& Device() { return FDevice; }

  private:
    QPrinter FPrinter{QPrinter::HighResolution};
    TQtPrinterDevice FDevice{FPrinter};
};

} // namespace lumetra::test
