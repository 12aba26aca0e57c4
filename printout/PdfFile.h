// A PDF file the user named, printed by TPdfWriter into the writer's file of its
// own (OutputFile.h) and put under the name only once it is complete: a
// failure, a cancel or an interruption leaves no partial PDF and what was under
// the name as it was. The window's "save as PDF" and lumetra-render --pdf both
// write their PDFs through it, the one sequence of begin, print, end and commit.
//
// One thread.
#pragma once

#include "OutputFile.h"
#include "PdfWriter.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace lumetra {

class TPdfFile {
  public:
    static constexpr int kDefaultDpi = TPdfWriter::kDefaultDpi;

    // Throws TOutputError when nothing can be written under `name`; a FIFO under
    // it is opened as `fifo` says. `title` (UTF-8) is the document's title.
    TPdfFile(const std::filesystem::path& name, int dpi, const std::string& title,
             TFifoOpen fifo = TFifoOpen::WaitForReader);
    ~TPdfFile();
    TPdfFile(const TPdfFile&) = delete;
    TPdfFile& operator=(const TPdfFile&) = delete;

    enum class TPrinted {
        Printed,   // the document is complete, ready for Commit()
        Cancelled, // `print` answered false: the document is discarded
        Blank,     // no black dot was printed: the document is discarded
    };
    // Begins the document, has `print` draw on it (the printer mirror, the
    // history's replay) and ends it. Throws TOutputError with the system's words
    // when the file cannot be written (a full disk), and what `print` throws; the
    // document is discarded then too.
    TPrinted Print(const std::function<bool(TPrinterDocument& device)>& print);

    // Puts the PDF under its name. Throws TOutputError.
    void Commit() { FFile.Commit(); }
    // The writer of the file, to put the PDF under its name without waiting
    // (TOutputFile::CommitSome).
    TOutputFile& Output() { return FFile; }
    // The file the document goes to until it is committed.
    const std::filesystem::path& StagingName() { return FFile.StagingName(); }

  private:
    TOutputFile FFile;
    std::unique_ptr<TPdfWriter> FWriter;
};

} // namespace lumetra
