// The writers behind the window's saves: each puts one kind of output in the file
// the user named, through the one file writer (printout/OutputFile.h), so that a
// failed or cancelled save leaves no file and an existing one as it was. A FIFO
// that nothing reads is refused at once: the window's thread must not wait.
//
// Failures throw std::runtime_error with the message the window shows, "Unable to
// save "NAME": REASON". Work that takes longer than half a second shows a
// progress dialog with Cancel over `window` and keeps the window's events going
// between its pieces (a few milliseconds each). UI thread only; TPaperExport
// calls them.
#pragma once

#include "printout/HistoryExport.h"
#include "printout/HistoryPrint.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace lumetra {

class TQtPrinterDevice;

[[noreturn]] void FailSave(const QString& path, const QString& why);

// The whole of `size` bytes at `data`.
void SaveBytes(const QString& path, const char* data, std::size_t size);

// `image` as a PNG when the name ends in ".png", else as a Windows bitmap.
void SaveImage(const QImage& image, const QString& path);

// Every piece of `stretch`, as it is read. False when cancelled.
bool SaveStreamed(QWidget& window, const QString& path, THistoryExport& stretch,
                  const QString& label);

// A PDF of what `print` draws on the document's device (begun and ended here),
// told of its progress; `print` answers false when cancelled. False when
// cancelled.
using TPrintInto = std::function<bool(TQtPrinterDevice& device, const TPrintProgress& progress)>;
bool SavePdf(QWidget& window, const QString& path, const QString& label, const TPrintInto& print);

// A progress dialog with Cancel that shows itself once the work has taken half a
// second; the window's events go on meanwhile.
class TProgress {
  public:
    TProgress(QWidget* window, const QString& label);
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;
    // Shows how far the work is and lets events in; false once cancelled.
    bool operator()(std::uint64_t done, std::uint64_t total);

  private:
    struct TDialog;
    std::unique_ptr<TDialog> F;
};

} // namespace lumetra
