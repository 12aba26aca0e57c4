/*
 * Prints one PDF into the output file's staging name through a writer it owns, and turns the
 * callback's answer into a result: false or an exception aborts the document, anything else ends
 * it.
 */
#include "PdfFile.h"

namespace lumetra {

TPdfFile::TPdfFile(const std::filesystem::path& name, int dpi, const std::string& title,
                   TFifoOpen fifo)
    : FFile(name, fifo), FWriter(std::make_unique<TPdfWriter>(FFile.StagingName(), dpi, title)) {}

TPdfFile::~TPdfFile() = default;

TPdfFile::TPrinted TPdfFile::Print(const std::function<bool(TPrinterDocument& device)>& print) {
    TPdfWriter& writer = *FWriter;
    writer.Begin();
    try {
        if (!print(writer)) {
            writer.Abort();
            return TPrinted::Cancelled;
        }
        return writer.End() ? TPrinted::Printed : TPrinted::Blank;
    } catch (...) {
        writer.Abort();
        throw;
    }
}

} // namespace lumetra
