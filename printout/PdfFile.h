// A PDF file the user named, printed through Qt's PDF printer (TPdfDocument) into
// the writer's file of its own (OutputFile.h) and put under the name only once it
// is complete: a failure, a cancel or an interruption leaves no partial PDF and
// what was under the name as it was. The window's "save as PDF" and lumetra-render
// --pdf write their PDFs through it.
//
// Qt's PDF writer ignores failed writes, so CheckComplete() looks at what reached
// the file before Commit() puts it in place. One thread; needs a QGuiApplication.
#pragma once

#include "OutputFile.h"
#include "PdfDocument.h"

#include <QString>

#include <filesystem>
#include <memory>

namespace lumetra {

class TPdfFile {
  public:
    // Throws TOutputError when nothing can be written under `name`; a FIFO under
    // it is opened as `fifo` says.
    TPdfFile(const std::filesystem::path& name, int dpi, const QString& docName,
             TFifoOpen fifo = TFifoOpen::WaitForReader);
    ~TPdfFile();
    TPdfFile(const TPdfFile&) = delete;
    TPdfFile& operator=(const TPdfFile&) = delete;

    // The printer device to begin, draw on and end the document with.
    TQtPrinterDevice& Device() { return FDocument->Device(); }
    // The file the document goes to until Commit().
    const std::filesystem::path& StagingName() { return FFile.StagingName(); }

    // Throws TOutputError unless the document reached its end in the file; the
    // reason is the system's where `error` (errno after printing) holds one.
    void CheckComplete(int error);
    // Puts the PDF under its name. Throws TOutputError.
    void Commit() { FFile.Commit(); }
    // The writer of the file, to put the PDF under its name without waiting
    // (TOutputFile::CommitSome).
    TOutputFile& Output() { return FFile; }

  private:
    TOutputFile FFile;
    std::unique_ptr<TPdfDocument> FDocument;
};

// The system's words for a failed write in errno `error` (a full disk, a file too
// large, an I/O error), or null when it is none of them.
const char* WriteFailureReason(int error);

} // namespace lumetra
