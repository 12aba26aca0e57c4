/*
 * Configures the printer once both members exist, so that the device is ready before a caller
 * begins a document.
 */
#include "PdfDocument.h"

#include <QPageSize>

namespace lumetra {

TPdfDocument::TPdfDocument(const QString& fileName, int dpi, const QString& docName) {
    FPrinter.setOutputFormat(QPrinter::PdfFormat);
    FPrinter.setOutputFileName(fileName);
    FPrinter.setResolution(dpi);
    FPrinter.setPageSize(QPageSize(QPageSize::A4));
    FPrinter.setDocName(docName);
}

} // namespace lumetra
