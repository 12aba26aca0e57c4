// The writers behind the window's saves: each puts one kind of output in the file
// the user named, through the one file writer (printout/OutputFile.h), so that a
// failed or cancelled save leaves no file and an existing one as it was.
//
// The window's thread never waits for the file. A FIFO that nothing reads is
// refused at once; a FIFO, socket or device whose reader is slow, or holds it
// without reading at all, is written only as fast as it takes the bytes, between
// the window's events: the window answers, the port is read and printed, Cancel
// and a close of the window work all along. A TSave is such a save while it runs:
// it writes a piece at a time from the event loop (a file: a piece per turn of
// the loop; a reader that is behind: when it can take more), shows a progress
// dialog with Cancel over the window once it has taken half a second, and tells
// its end once, from the event loop.
//
// Failures throw (or end the save with) std::runtime_error with the message the
// window shows, "Unable to save "NAME": REASON". UI thread only; TPaperExport
// makes and owns them.
#pragma once

#include "printout/HistoryExport.h"
#include "printout/HistoryPrint.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;
class QTimer;
class QWidget;

namespace lumetra {

class TOutputFile;
class TPdfFile;
class TPrinterDocument;

[[noreturn]] void FailSave(const QString& path, const QString& why);

// A progress dialog with Cancel over `window` that shows itself once the work has
// taken half a second.
class TProgress {
  public:
    TProgress(QWidget* window, const QString& label);
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;
    // For work that runs in one go: shows how far it is and lets events in; false
    // once cancelled, or once the window it was shown over has closed (the
    // program is ending).
    bool operator()(std::uint64_t done, std::uint64_t total);
    // Shows how far the work is, without letting events in.
    void Show(std::uint64_t done, std::uint64_t total);
    // Runs `cancel` (from the event loop) when the user cancels.
    void OnCancel(std::function<void()> cancel);
    void Close();

  private:
    struct TDialog;
    std::unique_ptr<TDialog> F;
};

// A PDF of what `print` draws on the document's device (begun and ended here),
// told of its progress; `print` answers false when cancelled.
using TPrintInto = std::function<bool(TPrinterDocument& device, const TPrintProgress& progress)>;

class TSave final : public QObject {
  public:
    enum class TEnd { Saved, Cancelled, Failed };

    // A save to `path` with its progress dialog over `window`, saying `label`;
    // nothing is opened before one of the Write calls.
    TSave(QWidget& window, const QString& path, const QString& label);
    // Destroyed while running, the save is cancelled at once and tells nothing.
    ~TSave() override;
    TSave(const TSave&) = delete;
    TSave& operator=(const TSave&) = delete;

    // One of these, once, begins the writing and returns; each throws for what
    // fails before anything is written (a name that cannot be written, a FIFO
    // that nothing reads, a PDF that cannot be printed). `bytes` whole; every
    // piece of `stretch` as it is read; a PDF, drawn here with the window's
    // events going on (false when cancelled meanwhile: the save has then ended
    // and tells nothing) and written after.
    void WriteBytes(QByteArray bytes);
    void WriteStream(THistoryExport stretch);
    bool WritePdf(const TPrintInto& print);

    // Ends the save as cancelled, soon after (what was under the name stays).
    void Cancel();

    // Called once the save has ended, from the event loop (never from the calls
    // above): how, and for a failure its message.
    std::function<void(TEnd end, const std::string& error)> OnEnd;

  private:
    void Open();
    void Begin();
    void Turn();
    void WaitForReader();
    void End(TEnd end, const std::string& error = {});
    void Progress();

    QWidget& FWindow;
    QString FPath;
    TProgress FProgress;
    std::unique_ptr<TOutputFile> FFile;
    std::unique_ptr<TPdfFile> FPdf;
    TOutputFile* FOutput = nullptr; // FFile's or FPdf's
    std::optional<THistoryExport> FStretch;
    QByteArray FBytes;
    std::string FPiece;
    const char* FData = nullptr; // what is still to be written of the piece
    std::size_t FLeft = 0;
    bool FLastPiece = false; // nothing comes after the piece
    bool FCancelled = false;
    bool FEnded = false;
    QTimer* FTurn = nullptr;
    QSocketNotifier* FWritable = nullptr;
};

} // namespace lumetra
