/*
 * Turns the paper and its printed history into clipboard contents, saved files and printed sheets.
 * Work on the history index and its source goes through HistoryAt first; without them pictures
 * fall back to the paper itself, texts and bytes come out empty, and PDF and printing are refused.
 * SaveDialog settles the name and the kind before anything is written. SavePdf returns false only
 * for a cancel and throws on failure, and SaveDialog catches what is thrown.
 */
#include "PaperExport.h"

#include "PrinterCore.h"
#include "Scrollback.h"
#include "Warnings.h"
#include "engine/TextCodec.h"
#include "hardcopy/QtPrinterDevice.h"
#include "printout/HistoryImage.h"
#include "printout/HistoryPrint.h"
#include "printout/OutputFile.h"
#include "printout/PdfFile.h"
#include "printout/Records.h"
#include "qtimage/PaperImage.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lumetra {

namespace {

constexpr int kProgressSteps = 1000;

// Whether every pixel of a paper picture (8-bit, with a palette) is white.
bool IsBlank(const QImage& image) {
    // Pixels of another format are not looked at: such an image counts as blank only when it is
    // null.
    if (image.format() != QImage::Format_Indexed8)
        return image.isNull();
    bool white[256] = {};
    const QList<QRgb> palette = image.colorTable();
    // The mask drops the alpha byte, so 0xFFFFFFFF and 0x00FFFFFF are both white. Indexes beyond
    // the palette keep their false and make the picture not blank.
    for (int i = 0; i < palette.size() && i < 256; ++i)
        white[i] = (palette[i] & 0xFFFFFFu) == 0xFFFFFFu;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (!white[row[x]])
                return false;
    }
    return true;
}

[[noreturn]] void Fail(const QString& path, const QString& why) {
    throw std::runtime_error(
        QStringLiteral("Unable to save \"%1\": %2").arg(path, why).toStdString());
}

std::filesystem::path FilePath(const QString& path) {
    return QFileInfo(path).filesystemFilePath();
}

// A TOutputError leaves here as the runtime_error of Fail, whose message names the path.
void WriteBytes(const QString& path, const char* data, std::size_t size) {
    try {
        // The window's thread must not wait for a FIFO's reader.
        WriteOutputFile(FilePath(path), data, size, TFifoOpen::ReaderMustBeThere);
    } catch (const TOutputError& e) {
        Fail(path, QString::fromLocal8Bit(e.what()));
    }
}

void SaveImage(const QImage& image, const QString& path) {
    // The picture is encoded in memory before the file is touched, so an encoder that throws
    // leaves an existing file as it was.
    const QByteArray bytes = EncodeImage(image, path);
    WriteBytes(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A progress dialog with Cancel that shows itself once the work has taken half a
// second; the window's events go on meanwhile.
class TProgress {
  public:
    TProgress(QWidget* window, const QString& label)
        : FDialog(label, QStringLiteral("Cancel"), 0, kProgressSteps, window) {
        FDialog.setWindowTitle(QString::fromUtf8(kApplicationTitle));
        FDialog.setWindowModality(Qt::WindowModal);
        FDialog.setMinimumDuration(500);
        FDialog.setAutoReset(false);
        FDialog.setValue(0);
    }
    // Serves as the progress callback of PrintHistory: false, after Cancel, asks it to stop.
    // Events are handled in here, so other code of the window may run before this returns.
    bool operator()(std::uint64_t done, std::uint64_t total) {
        // With 50 of 200 done the bar stands at 250 of 1000. It is held at 999 even when done
        // equals total, because the device still has to be ended after the last call.
        if (total > 0)
            FDialog.setValue(static_cast<int>(
                std::min<std::uint64_t>(kProgressSteps - 1, done * kProgressSteps / total)));
        QCoreApplication::processEvents();
        return !FDialog.wasCanceled();
    }
    QProgressDialog& Dialog() { return FDialog; }

  private:
    QProgressDialog FDialog;
};

} // namespace

// Borrowed pointers, filled by HistoryAt. They may be used only after it returned true; otherwise
// one or both can be null.
struct TPaperExport::THistoryView {
    THistory* History = nullptr;
    TJournalSource* Source = nullptr;
};

// True promises a source and at least one sheet. Callers rely on that when they take SheetCount()
// - 1 unchecked, which as a std::size_t would wrap round at zero.
bool TPaperExport::HistoryAt(THistoryView& view) const {
    TScrollback* scrollback = FScrollback;
    if (!scrollback)
        return false;
    view.History = &scrollback->History();
    view.Source = view.History->Source();
    return view.Source && view.History->Index().SheetCount() > 0;
}

bool TPaperExport::HasHistory() const {
    THistoryView view;
    return HistoryAt(view);
}

void TPaperExport::Notice(const QString& text) const {
    FNotice(text);
}

QImage TPaperExport::ViewImage() const {
    TScrollback* scrollback = FScrollback;
    if (scrollback && !scrollback->Live())
        return RowsToImage(scrollback->ViewRows().data(), kPaperHeight);
    return PaperToImage(FCore.Paper());
}

std::string TPaperExport::ViewText(int* lines) const {
    THistoryView view;
    if (!HistoryAt(view)) {
        if (lines)
            *lines = 0;
        return {};
    }
    TScrollback* scrollback = FScrollback;
    const THistoryIndex& index = view.History->Index();
    // Live, the view is the last kPaperHeight rows of the history. With fewer rows than that the
    // difference is negative, and the text starts at row 0.
    const std::int64_t top = scrollback->Live()
                                 ? std::max<std::int64_t>(0, index.Rows() - kPaperHeight)
                                 : scrollback->TopRow();
    return RowsText(index, *view.Source, top, kPaperHeight, lines);
}

// Call this only after HistoryAt returned true for the view: FScrollback is used without a null
// check, and there must be a sheet to count back from.
std::size_t TPaperExport::SheetInView(const THistoryView& view) const {
    const THistoryIndex& index = view.History->Index();
    const TScrollback* scrollback = FScrollback;
    if (scrollback->Live())
        return index.SheetCount() - 1;
    // The sheet of the view's bottom row, whose line the status bar names.
    return index.SheetAtRow(scrollback->TopRow() + kPaperHeight - 1);
}

// Pictures the last sheet, wherever the view is scrolled to; CopySheet gives the other overload
// the number from SheetInView instead.
QImage TPaperExport::SheetImage() const {
    THistoryView view;
    if (!HistoryAt(view))
        return PaperToImage(FCore.Paper());
    return SheetImage(view, view.History->Index().SheetCount() - 1);
}

QImage TPaperExport::SheetImage(const THistoryView& view, std::size_t which) const {
    const THistoryIndex& index = view.History->Index();
    const THistorySheet& sheet = index.Sheet(which);
    const std::int64_t rows = sheet.Rows();
    // A sheet of exactly kTallestImage rows still passes. CopySheet and SaveDialog catch the
    // exception and hand it to HandleException.
    if (rows > kTallestImage)
        throw std::runtime_error(
            QStringLiteral("The sheet is too tall for one picture (%1 rows, at most %2): "
                           "save it as PDF or text instead.")
                .arg(rows)
                .arg(kTallestImage)
                .toStdString());
    QImage image = HistoryImage(index, *view.Source, FCore.Glyphs(), sheet.Row, rows);
    if (image.isNull())
        throw std::runtime_error("There is not enough memory for a picture of the whole sheet.");
    return image;
}

std::string TPaperExport::SheetText() const {
    THistoryView view;
    if (!HistoryAt(view))
        return {};
    const THistoryIndex& index = view.History->Index();
    // The qualification is needed: inside the class the member SheetText hides the free function
    // of that name.
    return lumetra::SheetText(index, *view.Source, index.SheetCount() - 1);
}

std::vector<std::uint8_t> TPaperExport::SheetBytes() const {
    THistoryView view;
    if (!HistoryAt(view))
        return {};
    const THistoryIndex& index = view.History->Index();
    return lumetra::SheetBytes(index, *view.Source, index.SheetCount() - 1);
}

// Puts the picture and any text on the clipboard together, so that the receiving program can take
// whichever it understands. The result counts lines of text and is no sign of success: a picture
// without text can be copied and still give 0.
int TPaperExport::Copy(const QImage& image, const std::string& text, const QString& what) {
    // A blank picture without text is nothing to copy: the clipboard keeps what
    // the user put there.
    if (TextLines(text) == 0 && IsBlank(image)) {
        Notice(QStringLiteral("Nothing to copy: the %1 is blank").arg(what));
        return 0;
    }
    // Neither given a parent nor deleted here, because setMimeData passes ownership to the
    // clipboard.
    auto* data = new QMimeData;
    data->setImageData(image);
    if (!text.empty())
        data->setText(QString::fromStdString(text));
    QApplication::clipboard()->setMimeData(data);
    const int lines = TextLines(text);
    if (text.empty() && !FScrollback)
        Notice(QStringLiteral("Copied the %1 as a picture (no text without a history)").arg(what));
    else
        Notice(QStringLiteral("Copied %1 line%2").arg(lines).arg(lines == 1 ? "" : "s"));
    return lines;
}

int TPaperExport::CopyView() {
    return Copy(ViewImage(), ViewText(), QStringLiteral("view"));
}

int TPaperExport::CopyRows(std::int64_t top, std::int64_t rows) {
    THistoryView view;
    // Without a history there are no rows to cut a selection from, and an empty selection names
    // none, so both cases copy the whole view.
    if (!HistoryAt(view) || rows <= 0)
        return CopyView();
    const THistoryIndex& index = view.History->Index();
    // Where SheetImage throws, a selection that is too tall or finds no memory ends here in a
    // notice and 0, with the clipboard unchanged.
    if (rows > kTallestImage) {
        Notice(QStringLiteral("The selection is too tall for one picture (%1 rows, at most %2)")
                   .arg(rows)
                   .arg(kTallestImage));
        return 0;
    }
    const QImage image = HistoryImage(index, *view.Source, FCore.Glyphs(), top, rows);
    if (image.isNull()) {
        Notice(QStringLiteral("There is not enough memory for a picture of the selection"));
        return 0;
    }
    return Copy(image, RowsText(index, *view.Source, top, rows), QStringLiteral("selection"));
}

int TPaperExport::CopySheet() {
    try {
        THistoryView view;
        if (!HistoryAt(view))
            return Copy(SheetImage(), {}, QStringLiteral("sheet"));
        // The sheet number is found once and used for both picture and text, so the two show the
        // same sheet.
        const std::size_t sheet = SheetInView(view);
        return Copy(SheetImage(view, sheet),
                    lumetra::SheetText(view.History->Index(), *view.Source, sheet),
                    QStringLiteral("sheet"));
    } catch (const std::exception& e) {
        HandleException(e, &FWindow);
        return 0;
    }
}

// SaveDialog keeps its last path in FImageFileName; while that is empty, a name made from the
// current time is offered.
QString TPaperExport::OfferedName() const {
    if (FImageFileName.isEmpty())
        return QDir(DefaultSaveFolder()).filePath(DefaultSaveName(QDateTime::currentDateTime()));
    return FImageFileName;
}

void TPaperExport::SaveDialog() {
    // What the view shows now, before the dialog lets anything move it.
    const QImage view = ViewImage();
    QFileDialog dialog(&FWindow, QStringLiteral("Save Printer Image"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    QStringList filters;
    for (const TSaveType& type : SaveTypes())
        filters << type.Filter;
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // Keeps the suffix that the dialog appends in step with the chosen type, starting from "bmp"
    // above.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) {
                         dialog.setDefaultSuffix(SaveTypeForFilter(filter).Suffix);
                     });
    const QString offered = OfferedName();
    dialog.setDirectory(QFileInfo(offered).absolutePath());
    dialog.selectFile(QFileInfo(offered).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const TSaveType& type = SaveTypeForFilter(dialog.selectedNameFilter());
    const QString typed = dialog.selectedFiles().constFirst();
    const QString path = WithSuffix(typed, type);
    // The dialog asked about the name as typed; a changed name is asked about here.
    if (path != typed && QFileInfo::exists(path) &&
        QMessageBox::question(&FWindow, QStringLiteral("Save Printer Image"),
                              QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                  .arg(QFileInfo(path).fileName())) != QMessageBox::Yes)
        return;
    // Remembered before the write, so that a save that fails or is cancelled still offers this
    // name next time.
    FImageFileName = path;
    try {
        // The two view kinds write the picture taken before the dialog opened, where Save would
        // take a new one. The other kinds are made now, so they can include what was printed while
        // the dialog was open.
        if (type.Kind == TSaveKind::ViewBitmap || type.Kind == TSaveKind::ViewPng) {
            SaveImage(view, path);
        } else if (Save(type.Kind, path)) {
            Notice(QStringLiteral("Saved %1").arg(QFileInfo(path).fileName()));
        } else {
            Notice(QStringLiteral("Cancelled: %1 was not written").arg(QFileInfo(path).fileName()));
        }
    } catch (const std::exception& e) {
        HandleException(e, &FWindow);
    }
}

bool TPaperExport::Save(TSaveKind kind, const QString& path) {
    switch (kind) {
    case TSaveKind::ViewBitmap:
    case TSaveKind::ViewPng:
        SaveImage(ViewImage(), path);
        return true;
    case TSaveKind::SheetPng:
        SaveImage(SheetImage(), path);
        return true;
    // The one case that can give false, when the user cancels the progress dialog.
    case TSaveKind::HistoryPdf:
        return SavePdf(path);
    case TSaveKind::SheetText: {
        const std::string text = SheetText();
        WriteBytes(path, text.data(), text.size());
        return true;
    }
    case TSaveKind::SheetRaw: {
        const std::vector<std::uint8_t> bytes = SheetBytes();
        WriteBytes(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }
    }
    return false;
}

// The order matters: open the file, begin the device, print, end the device, check the file and
// only then commit it. Every way out before that, by cancel or by exception, skips Commit.
bool TPaperExport::SavePdf(const QString& path) {
    THistoryView view;
    if (!HistoryAt(view))
        Fail(path, QStringLiteral("there is no history to print (\"[History] Limit=0\")"));
    // A copy of the index: while the progress dialog lets events in, the history
    // may grow or drop its oldest segments under the live one.
    const THistoryIndex index = view.History->Index();
    // Printed into a file of its own that takes the name when complete, so that no
    // partial PDF is ever seen under the name.
    std::optional<TPdfFile> pdf;
    try {
        pdf.emplace(FilePath(path), TPdfDocument::kDefaultDpi, FWindow.windowTitle(),
                    TFifoOpen::ReaderMustBeThere);
    } catch (const TOutputError& e) {
        Fail(path, QString::fromLocal8Bit(e.what()));
    }
    TQtPrinterDevice& device = pdf->Device();
    // Cleared so that an errno left over from earlier work is not taken below for a failed write
    // of this file.
    errno = 0;
    try {
        device.Begin();
    } catch (const std::exception&) {
        Fail(path, QStringLiteral("the file cannot be written"));
    }
    TProgress progress(&FWindow, QStringLiteral("Saving the history as PDF..."));
    bool printed = false;
    try {
        // The two sheet numbers are the first and the last, both included: 0 to SheetCount() - 1
        // prints the whole history, while PrintSheet passes the same number twice.
        if (!PrintHistory(
                index, *view.Source, FCore.Glyphs(), device, 0, index.SheetCount() - 1,
                [&](std::uint64_t done, std::uint64_t total) { return progress(done, total); })) {
            device.Abort();
            return false;
        }
        printed = device.End();
    } catch (const std::exception&) {
        // A printer error after a failed write (a full disk) is that failure.
        if (const char* why = WriteFailureReason(errno))
            Fail(path, QString::fromLocal8Bit(why));
        // errno names no failed write, so the original exception goes on unchanged.
        throw;
    }
    // Stands outside the try above, whose catch could otherwise replace this message with a reason
    // drawn from errno.
    if (!printed)
        Fail(path, QStringLiteral("nothing has been printed yet"));
    // Qt's PDF writer does not say when a write failed (a full disk): the file does.
    try {
        pdf->CheckComplete(errno);
        pdf->Commit();
    } catch (const TOutputError& e) {
        Fail(path, QString::fromLocal8Bit(e.what()));
    }
    return true;
}

// Prints the last sheet to the caller's device. Each false result has been explained by a notice;
// exceptions from the device or the printing pass through to the caller.
bool TPaperExport::PrintSheet(TQtPrinterDevice& device) {
    THistoryView view;
    if (!HistoryAt(view)) {
        Notice(QStringLiteral("Nothing to print: there is no history (\"[History] Limit=0\")"));
        return false;
    }
    // Copied for the same reason as in SavePdf: the progress dialog handles events, and the live
    // index may change meanwhile.
    const THistoryIndex index = view.History->Index();
    const std::size_t sheet = index.SheetCount() - 1;
    device.Begin();
    TProgress progress(&FWindow, QStringLiteral("Printing the sheet..."));
    const bool finished = PrintHistory(
        index, *view.Source, FCore.Glyphs(), device, sheet, sheet,
        [&](std::uint64_t done, std::uint64_t total) { return progress(done, total); });
    if (!finished) {
        device.Abort();
        Notice(QStringLiteral("Printing cancelled: nothing was printed"));
        return false;
    }
    // End also tells whether anything was printed, so a blank sheet is noticed only here, after
    // the printing has run through.
    if (!device.End()) {
        Notice(QStringLiteral("Nothing to print: the sheet is blank"));
        return false;
    }
    return true;
}

} // namespace lumetra
