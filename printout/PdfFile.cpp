/*
 * Has Qt print to the staging name and judges the result by the file itself, looking for the PDF
 * end marker near its end.
 */
#include "PdfFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumetra {

const char* WriteFailureReason(int error) {
    return error == ENOSPC || error == EFBIG || error == EIO ? std::strerror(error) : nullptr;
}

// FFile is declared before FDocument, so the staging name exists when the document asks for it.
TPdfFile::TPdfFile(const std::filesystem::path& name, int dpi, const QString& docName,
                   TFifoOpen fifo)
    : FFile(name, fifo), FDocument(std::make_unique<TPdfDocument>(
                             QFileInfo(FFile.StagingName()).filePath(), dpi, docName)) {}

TPdfFile::~TPdfFile() = default;

void TPdfFile::CheckComplete(int error) {
    // A file that cannot be opened or is empty leaves the tail empty and fails too.
    QFile pdf(QFileInfo(FFile.StagingName()).filePath());
    QByteArray tail;
    if (pdf.open(QIODevice::ReadOnly) && pdf.size() > 0) {
        pdf.seek(std::max<qint64>(0, pdf.size() - 64));
        tail = pdf.readAll();
    }
    if (!tail.contains("%%EOF")) {
        const char* why = WriteFailureReason(error);
        throw TOutputError(why ? why : "the document is incomplete");
    }
}

} // namespace lumetra
