#include "SaveWriters.h"

#include "app/window/Warnings.h"
#include "hardcopy/QtPrinterDevice.h"
#include "printout/OutputFile.h"
#include "printout/PdfFile.h"
#include "qtimage/PaperImage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProgressDialog>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace lumetra {

namespace {

constexpr int kProgressSteps = 1000;

std::filesystem::path FilePath(const QString& path) {
    return QFileInfo(path).filesystemFilePath();
}

} // namespace

void FailSave(const QString& path, const QString& why) {
    throw std::runtime_error(
        QStringLiteral("Unable to save \"%1\": %2").arg(path, why).toStdString());
}

void SaveBytes(const QString& path, const char* data, std::size_t size) {
    try {
        WriteOutputFile(FilePath(path), data, size, TFifoOpen::ReaderMustBeThere);
    } catch (const TOutputError& e) {
        FailSave(path, QString::fromLocal8Bit(e.what()));
    }
}

void SaveImage(const QImage& image, const QString& path) {
    const QByteArray bytes = EncodeImage(image, path);
    SaveBytes(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

struct TProgress::TDialog {
    TDialog(QWidget* window, const QString& label)
        : Dialog(label, QStringLiteral("Cancel"), 0, kProgressSteps, window) {}
    QProgressDialog Dialog;
};

TProgress::TProgress(QWidget* window, const QString& label)
    : F(std::make_unique<TDialog>(window, label)) {
    F->Dialog.setWindowTitle(QString::fromUtf8(kApplicationTitle));
    F->Dialog.setWindowModality(Qt::WindowModal);
    F->Dialog.setMinimumDuration(500);
    F->Dialog.setAutoReset(false);
    F->Dialog.setValue(0);
}

TProgress::~TProgress() = default;

bool TProgress::operator()(std::uint64_t done, std::uint64_t total) {
    if (total > 0)
        F->Dialog.setValue(static_cast<int>(
            std::min<std::uint64_t>(kProgressSteps - 1, done * kProgressSteps / total)));
    QCoreApplication::processEvents();
    return !F->Dialog.wasCanceled();
}

bool SaveStreamed(QWidget& window, const QString& path, THistoryExport& stretch,
                  const QString& label) {
    try {
        TOutputFile file(FilePath(path), TFifoOpen::ReaderMustBeThere);
        TProgress progress(&window, label);
        std::string piece;
        while (stretch.Next(piece)) {
            file.Write(piece.data(), piece.size());
            if (!progress(stretch.Done(), stretch.Total()))
                return false; // the file goes, what was under the name stays
        }
        file.Commit();
    } catch (const TOutputError& e) {
        FailSave(path, QString::fromLocal8Bit(e.what()));
    }
    return true;
}

bool SavePdf(QWidget& window, const QString& path, const QString& label, const TPrintInto& print) {
    // Printed into a file of its own that takes the name when complete, so that no
    // partial PDF is ever seen under the name.
    std::optional<TPdfFile> pdf;
    try {
        pdf.emplace(FilePath(path), TPdfDocument::kDefaultDpi, window.windowTitle(),
                    TFifoOpen::ReaderMustBeThere);
    } catch (const TOutputError& e) {
        FailSave(path, QString::fromLocal8Bit(e.what()));
    }
    TQtPrinterDevice& device = pdf->Device();
    errno = 0;
    try {
        device.Begin();
    } catch (const std::exception&) {
        FailSave(path, QStringLiteral("the file cannot be written"));
    }
    TProgress progress(&window, label);
    bool printed = false;
    try {
        if (!print(device, [&](std::uint64_t done, std::uint64_t total) {
                return progress(done, total);
            })) {
            device.Abort();
            return false;
        }
        printed = device.End();
    } catch (const std::exception&) {
        // A printer error after a failed write (a full disk) is that failure.
        if (const char* why = WriteFailureReason(errno))
            FailSave(path, QString::fromLocal8Bit(why));
        throw;
    }
    if (!printed)
        FailSave(path, QStringLiteral("nothing has been printed yet"));
    // Qt's PDF writer does not say when a write failed (a full disk): the file does.
    try {
        pdf->CheckComplete(errno);
        pdf->Commit();
    } catch (const TOutputError& e) {
        FailSave(path, QString::fromLocal8Bit(e.what()));
    }
    return true;
}

} // namespace lumetra
