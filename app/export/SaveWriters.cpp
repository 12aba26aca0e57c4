#include "SaveWriters.h"

#include "app/window/Warnings.h"
#include "printout/OutputFile.h"
#include "printout/PdfFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace lumetra {

namespace {

constexpr int kProgressSteps = 1000;

std::filesystem::path FilePath(const QString& path) {
    return QFileInfo(path).filesystemFilePath();
}

std::string SaveMessage(const QString& path, const QString& why) {
    return QStringLiteral("Unable to save \"%1\": %2").arg(path, why).toStdString();
}

int Step(std::uint64_t done, std::uint64_t total) {
    return total > 0 ? static_cast<int>(std::min<std::uint64_t>(kProgressSteps - 1,
                                                                done * kProgressSteps / total))
                     : 0;
}

} // namespace

void FailSave(const QString& path, const QString& why) {
    throw std::runtime_error(SaveMessage(path, why));
}

// The dialog is the window's child: when the window goes first (the save that
// had it ended, and waits to be deleted), so does the dialog.
struct TProgress::TDialog {
    TDialog(QWidget* window, const QString& label)
        : Dialog(new QProgressDialog(label, QStringLiteral("Cancel"), 0, kProgressSteps, window)),
          Bar(new QProgressBar), Window(window), WindowWasShown(window && window->isVisible()) {}
    ~TDialog() { delete Dialog.data(); }
    QPointer<QProgressDialog> Dialog;
    QPointer<QProgressBar> Bar; // the dialog's
    QPointer<QWidget> Window;
    bool WindowWasShown;
};

TProgress::TProgress(QWidget* window, const QString& label)
    : F(std::make_unique<TDialog>(window, label)) {
    QProgressDialog& dialog = *F->Dialog;
    dialog.setBar(F->Bar);
    dialog.setRange(0, kProgressSteps); // a bar of its own starts at 0..100
    dialog.setWindowTitle(QString::fromUtf8(kApplicationTitle));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(500);
    dialog.setAutoReset(false);
    dialog.setValue(0);
}

TProgress::~TProgress() = default;

bool TProgress::operator()(std::uint64_t done, std::uint64_t total) {
    if (F->Dialog && total > 0)
        F->Dialog->setValue(Step(done, total));
    QCoreApplication::processEvents();
    // A window that has closed meanwhile is the program ending (a close signal):
    // the work is not to keep it waiting.
    const bool windowClosed = F->WindowWasShown && (!F->Window || !F->Window->isVisible());
    return F->Dialog && !F->Dialog->wasCanceled() && !windowClosed;
}

// Straight to the bar: the dialog's own setValue lets events in while it is shown.
void TProgress::Show(std::uint64_t done, std::uint64_t total) {
    if (F->Bar && total > 0)
        F->Bar->setValue(Step(done, total));
}

void TProgress::OnCancel(std::function<void()> cancel) {
    if (F->Dialog)
        QObject::connect(F->Dialog.data(), &QProgressDialog::canceled, F->Dialog.data(),
                         std::move(cancel));
}

void TProgress::Close() {
    if (F->Dialog)
        F->Dialog->reset(); // hidden, and not shown later by its timer
}

TSave::TSave(QWidget& window, const QString& path, const QString& label)
    : FWindow(window), FPath(path), FProgress(&window, label) {
    FProgress.OnCancel([this] { Cancel(); });
}

TSave::~TSave() {
    // The notifier goes before the descriptor it watches; then the file, which
    // leaves what was under the name as it was unless committed.
    delete FWritable;
    FWritable = nullptr;
}

void TSave::Open() {
    try {
        FFile = std::make_unique<TOutputFile>(FilePath(FPath), TFifoOpen::ReaderMustBeThere);
    } catch (const TOutputError& e) {
        FailSave(FPath, QString::fromLocal8Bit(e.what()));
    }
    FOutput = FFile.get();
}

void TSave::WriteBytes(QByteArray bytes) {
    Open();
    FBytes = std::move(bytes);
    FData = FBytes.constData();
    FLeft = static_cast<std::size_t>(FBytes.size());
    FLastPiece = true;
    Begin();
}

void TSave::WriteStream(THistoryExport stretch) {
    Open();
    FStretch.emplace(std::move(stretch));
    Begin();
}

bool TSave::WritePdf(const TPrintInto& print) {
    // Printed into a file of its own that takes the name when complete, so that no
    // partial PDF is ever seen under the name.
    TPdfFile::TPrinted printed = TPdfFile::TPrinted::Blank;
    try {
        FPdf = std::make_unique<TPdfFile>(FilePath(FPath), TPdfFile::kDefaultDpi,
                                          FWindow.windowTitle().toStdString(),
                                          TFifoOpen::ReaderMustBeThere);
        printed = FPdf->Print([&](TPrinterDocument& device) {
            return print(device, [this](std::uint64_t done, std::uint64_t total) {
                return !FCancelled && FProgress(done, total);
            });
        });
    } catch (const TOutputError& e) {
        FailSave(FPath, QString::fromLocal8Bit(e.what()));
    }
    switch (printed) {
    case TPdfFile::TPrinted::Cancelled:
        FEnded = true;
        FPdf.reset();
        FProgress.Close();
        return false;
    case TPdfFile::TPrinted::Blank:
        FailSave(FPath, QStringLiteral("nothing has been printed yet"));
    case TPdfFile::TPrinted::Printed:
        break;
    }
    FOutput = &FPdf->Output();
    FLastPiece = true;
    Begin();
    return true;
}

void TSave::Cancel() {
    FCancelled = true;
    if (FTurn && !FEnded)
        FTurn->start();
}

// The writing goes on in turns of the event loop.
void TSave::Begin() {
    FTurn = new QTimer(this);
    FTurn->setSingleShot(true);
    FTurn->setInterval(0);
    connect(FTurn, &QTimer::timeout, this, [this] { Turn(); });
    FTurn->start();
}

// At most one piece a turn, so that the window's events come between pieces.
void TSave::Turn() {
    if (FEnded)
        return;
    if (FCancelled) {
        End(TEnd::Cancelled);
        return;
    }
    try {
        if (FLeft == 0 && !FLastPiece) {
            FLastPiece = !FStretch->Next(FPiece);
            FData = FPiece.data();
            FLeft = FPiece.size();
        }
        if (FLeft > 0) {
            const std::size_t taken = FOutput->WriteSome(FData, FLeft);
            FData += taken;
            FLeft -= taken;
            Progress();
            if (FLeft > 0) {
                WaitForReader();
                return;
            }
        }
        if (!FLastPiece) {
            FTurn->start();
            return;
        }
        if (!FOutput->CommitSome()) {
            WaitForReader();
            return;
        }
    } catch (const TOutputError& e) {
        End(TEnd::Failed, SaveMessage(FPath, QString::fromLocal8Bit(e.what())));
        return;
    } catch (const std::exception& e) {
        End(TEnd::Failed, e.what());
        return;
    }
    End(TEnd::Saved);
}

// Until a FIFO, socket or device that took less than it was given can take more.
void TSave::WaitForReader() {
    const std::intptr_t handle = FOutput->WaitHandle();
    if (handle < 0) {
        FTurn->start(); // a file never waits
        return;
    }
    if (!FWritable) {
        FWritable = new QSocketNotifier(static_cast<qintptr>(handle), QSocketNotifier::Write, this);
        connect(FWritable, &QSocketNotifier::activated, this, [this] {
            FWritable->setEnabled(false);
            Turn();
        });
    }
    FWritable->setEnabled(true);
}

void TSave::Progress() {
    if (FStretch)
        FProgress.Show(FStretch->Done(), FStretch->Total());
    else if (!FBytes.isEmpty())
        FProgress.Show(static_cast<std::uint64_t>(FBytes.size()) - FLeft,
                       static_cast<std::uint64_t>(FBytes.size()));
}

void TSave::End(TEnd end, const std::string& error) {
    if (FEnded)
        return;
    FEnded = true;
    // The notifier may be the one whose signal runs this: it goes later, and
    // before that stops watching the descriptor, which goes now.
    if (FWritable) {
        FWritable->setEnabled(false);
        FWritable->deleteLater();
        FWritable = nullptr;
    }
    if (FTurn)
        FTurn->stop();
    // Uncommitted, the file leaves what was under the name as it was.
    FOutput = nullptr;
    FFile.reset();
    FPdf.reset();
    FStretch.reset();
    FProgress.Close();
    QTimer::singleShot(0, this, [this, end, error] {
        if (OnEnd)
            OnEnd(end, error);
    });
}

} // namespace lumetra
