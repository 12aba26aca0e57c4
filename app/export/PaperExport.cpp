/*
 * Copies, saves and prints the view, a sheet, the selected lines or the whole history. Methods
 * that read the history ask HistoryAt first; without one they fall back on the live paper's
 * picture, give an empty result or refuse. A save goes through Start, which keeps a TSave in FSave
 * while Write hands it bytes, a stream or a PDF, and its end comes back through OnEnd to Ended.
 * Ended wakes a waiting Save or tells the window and counts the end in FSavesEnded. FSave holds
 * one save at a time, so a second Start fails while it is set.
 */
#include "PaperExport.h"

#include "SaveDialog.h"
#include "app/history/Scrollback.h"
#include "app/window/Warnings.h"
#include "core/PrinterCore.h"
#include "engine/TextCodec.h"
#include "hardcopy/QtPrinterDevice.h"
#include "printout/HistoryExport.h"
#include "printout/HistoryImage.h"
#include "printout/HistoryPrint.h"
#include "printout/Records.h"
#include "qtimage/PaperImage.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace lumetra {

namespace {

// Whether every pixel of a paper picture (8-bit, with a palette) is white.
bool IsBlank(const QImage& image) {
    // A picture in another format is not looked into: it counts as blank only when it is null.
    if (image.format() != QImage::Format_Indexed8)
        return image.isNull();
    // Entries start as false, so a pixel whose index lies beyond the palette counts as ink. The
    // mask below leaves alpha out of the comparison.
    bool white[256] = {};
    const QList<QRgb> palette = image.colorTable();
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

} // namespace

// Borrowed pointers, filled anew by HistoryAt in each method that needs them. They may be used
// together only after HistoryAt has returned true: on false, Source or both can be null.
struct TPaperExport::THistoryView {
    THistory* History = nullptr;
    TJournalSource* Source = nullptr;
};

// True means a source and at least one sheet. WritePdf counts on the sheet when it takes
// SheetCount() - 1, which would wrap round at zero.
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
    // ViewRows holds what the view shows only while scrolled back; a live view is pictured from
    // the core's paper instead.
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
    // TopRow is not kept up while live, so the live place is worked out as the last kPaperHeight
    // rows: a history of kPaperHeight + 40 rows starts at row 40, a shorter one at 0.
    const std::int64_t top = scrollback->Live()
                                 ? std::max<std::int64_t>(0, index.Rows() - kPaperHeight)
                                 : scrollback->TopRow();
    return RowsText(index, *view.Source, top, kPaperHeight, lines);
}

// Needs a scrollback, so call it after HistoryAt has returned true, as the callers here do.
std::size_t TPaperExport::SheetInView(const THistoryView&) const {
    // The one rule for "the sheet": the one the status bar names.
    return FScrollback->SheetInView();
}

QImage TPaperExport::SheetImage() const {
    THistoryView view;
    if (!HistoryAt(view))
        return PaperToImage(FCore.Paper());
    return SheetImage(view, SheetInView(view));
}

// Reports trouble by throwing: CopySheet catches it for the window, while a save lets it pass out
// through Start.
QImage TPaperExport::SheetImage(const THistoryView& view, std::size_t which) const {
    const THistoryIndex& index = view.History->Index();
    const THistorySheet& sheet = index.Sheet(which);
    const std::int64_t rows = sheet.Rows();
    // Checked before drawing, so that a very long sheet is refused without asking for its memory
    // first.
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
    // The namespace must be written out: inside the class the bare name finds the member functions
    // and hides the free one.
    return lumetra::SheetText(view.History->Index(), *view.Source, SheetInView(view));
}

std::vector<std::uint8_t> TPaperExport::SheetBytes() const {
    THistoryView view;
    if (!HistoryAt(view))
        return {};
    return lumetra::SheetBytes(view.History->Index(), *view.Source, SheetInView(view));
}

// Returns the number of text lines copied. That is 0 when the clipboard was left alone, but also
// when a picture went there without text.
int TPaperExport::Copy(const QImage& image, const std::string& text, const QString& what) {
    // A blank picture without text is nothing to copy: the clipboard keeps what
    // the user put there.
    if (TextLines(text) == 0 && IsBlank(image)) {
        Notice(QStringLiteral("Nothing to copy: the %1 is blank").arg(what));
        return 0;
    }
    // The clipboard takes ownership of the data in setMimeData, so it is not deleted here.
    auto* data = new QMimeData;
    data->setImageData(image);
    if (!text.empty())
        data->setText(QString::fromStdString(text));
    QApplication::clipboard()->setMimeData(data);
    const int lines = TextLines(text);
    // Empty text is explained this way only without a scrollback; with one, the notice gives the
    // count, such as "Copied 0 lines".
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
    // Without a history or with an empty stretch the whole view is copied instead.
    if (!HistoryAt(view) || rows <= 0)
        return CopyView();
    const THistoryIndex& index = view.History->Index();
    // This and the memory failure below end in a notice and 0 rather than an exception, and the
    // clipboard keeps its contents.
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
        // Looked up once and used for both, so that the picture and the text come from the same
        // sheet.
        const std::size_t sheet = SheetInView(view);
        return Copy(SheetImage(view, sheet),
                    lumetra::SheetText(view.History->Index(), *view.Source, sheet),
                    QStringLiteral("sheet"));
    } catch (const std::exception& e) {
        HandleException(e, &FWindow);
        return 0;
    }
}

QString TPaperExport::OfferedName() const {
    // After the first choice in SaveDialog the last chosen path is offered again; until then the
    // name is made from the current time.
    if (FImageFileName.isEmpty())
        return QDir(DefaultSaveFolder()).filePath(DefaultSaveName(QDateTime::currentDateTime()));
    return FImageFileName;
}

void TPaperExport::SaveDialog() {
    // Unless a save begins, it ends here.
    bool begun = false;
    // Counts the dialogs that end without a save: one still running, no choice made, or Start
    // throwing. Otherwise Ended does the counting, so an end is not counted twice.
    const auto ended = qScopeGuard([&] {
        if (!begun)
            ++FSavesEnded;
    });
    if (Saving()) {
        Notice(QStringLiteral("A save is still running: wait for its end or cancel it"));
        return;
    }
    // What the view shows now, before the dialog lets anything move it.
    const QImage view = ViewImage();
    const bool selection = SelectedRows && SelectedRows();
    QFileDialog dialog(&FWindow);
    const std::optional<TSaveChoice> choice = AskWhereToSave(dialog, OfferedName(), selection);
    if (!choice)
        return;
    const QString& path = choice->Path;
    // Remembered before the save begins, so the path is offered again even if this save fails.
    FImageFileName = path;
    try {
        Start(choice->Type.Kind, path, &view, true);
        // Reached also when Start returns false: that save was cancelled, and Ended has already
        // told and counted it.
        begun = true;
    } catch (const std::exception& e) {
        HandleException(e, &FWindow);
    }
}

// Returns without waiting for the end, which the window is told through Ended. A failure before
// the save has begun is thrown to the caller.
void TPaperExport::StartSave(TSaveKind kind, const QString& path) {
    Start(kind, path, nullptr, true);
}

void TPaperExport::CancelSave() {
    if (FSave)
        FSave->Cancel();
}

// Waits for the end in a nested event loop, so other events are handled meanwhile. The window is
// not told and FSavesEnded does not move; the caller gets true for saved, false for cancelled and
// an exception for a failure.
bool TPaperExport::Save(TSaveKind kind, const QString& path) {
    if (!Start(kind, path, nullptr, false))
        return false;
    QEventLoop loop;
    std::optional<TSave::TEnd> end;
    std::string error;
    FWaiting = [&](TSave::TEnd how, const std::string& why) {
        end = how;
        error = why;
        loop.quit();
    };
    // The callback refers to locals of this call, so it must be gone before they are, also when
    // the loop is left by an exception.
    const auto stopWaiting = qScopeGuard([this] { FWaiting = nullptr; });
    loop.exec();
    if (!end) {
        // The loop ended without the save: the program is ending, and the save with it.
        FSave.reset();
        return false;
    }
    if (*end == TSave::TEnd::Failed)
        throw std::runtime_error(error);
    return *end == TSave::TEnd::Saved;
}

// Begins the save (false when it was cancelled before it began writing); `view`
// is the view's picture when it was taken before, `tell` whether the window
// tells the end.
bool TPaperExport::Start(TSaveKind kind, const QString& path, const QImage* view, bool tell) {
    if (FSave)
        FailSave(path, QStringLiteral("another save is still running"));
    const QString label = kind == TSaveKind::HistoryPdf
                              ? QStringLiteral("Saving the history as PDF...")
                          : kind == TSaveKind::SelectionPdf
                              ? QStringLiteral("Saving the selected lines as PDF...")
                              : QStringLiteral("Saving %1...").arg(QFileInfo(path).fileName());
    // Kept here while a PDF is drawn, so that the events meanwhile see it running.
    FSave = std::make_unique<TSave>(FWindow, path, label);
    // Kind, path and tell are captured by value because Start has usually returned by the time
    // this runs. FSave is emptied before Ended is called, so whoever hears of the end can begin
    // another save.
    FSave->OnEnd = [this, kind, path, tell](TSave::TEnd end, const std::string& error) {
        // Called from the save's own event: it goes once that is over.
        FSave.release()->deleteLater();
        Ended(kind, path, tell, end, error);
    };
    bool begun = false;
    try {
        begun = Write(*FSave, kind, path, view);
    } catch (...) {
        // Dropped before the exception goes on; left in place it would make later saves fail as if
        // one were still running.
        FSave.reset();
        throw;
    }
    // Nothing was begun, so OnEnd is not waited for: the cancelled end is reported from here.
    if (!begun) {
        FSave.reset();
        Ended(kind, path, tell, TSave::TEnd::Cancelled, {});
    }
    return begun;
}

void TPaperExport::Ended(TSaveKind kind, const QString& path, bool tell, TSave::TEnd end,
                         const std::string& error) {
    // Set only while Save waits in its loop; it passes on the result and makes that loop quit.
    if (FWaiting)
        FWaiting(end, error);
    if (!tell)
        return;
    const QString name = QFileInfo(path).fileName();
    switch (end) {
    case TSave::TEnd::Saved:
        // A saved picture of the view gets no notice; the other kinds do.
        if (kind != TSaveKind::ViewBitmap && kind != TSaveKind::ViewPng)
            Notice(QStringLiteral("Saved %1").arg(name));
        break;
    case TSave::TEnd::Cancelled:
        Notice(QStringLiteral("Cancelled: %1 was not written").arg(name));
        break;
    case TSave::TEnd::Failed:
        HandleException(std::runtime_error(error), &FWindow);
        break;
    }
    // Counted last, after the notice or the error has been given. Saves made with tell off return
    // above and are not counted.
    ++FSavesEnded;
}

bool TPaperExport::Write(TSave& save, TSaveKind kind, const QString& path, const QImage* view) {
    // EncodeImage is given the path and not the kind, which is why the bitmap and PNG cases can
    // share one branch.
    const auto picture = [&](const QImage& image) {
        save.WriteBytes(EncodeImage(image, path));
        return true;
    };
    switch (kind) {
    case TSaveKind::ViewBitmap:
    case TSaveKind::ViewPng:
        // SaveDialog passes the picture it took before the dialog opened; without one the view is
        // pictured now.
        return picture(view ? *view : ViewImage());
    case TSaveKind::SheetPng:
        return picture(SheetImage());
    case TSaveKind::HistoryPdf:
        return WritePdf(save, path);
    case TSaveKind::SelectionPng: {
        const auto rows = Selection(path);
        THistoryView history;
        // The result needs no check, since Selection has already failed if there was no history.
        HistoryAt(history);
        // Bottom is the row after the last one: rows 100 to 340 make a height of 240.
        const std::int64_t height = rows->Bottom - rows->Top;
        if (height > kTallestImage)
            FailSave(path, QStringLiteral("the selection is too tall for one picture (%1 rows, at "
                                          "most %2): save it as PDF or text instead")
                               .arg(height)
                               .arg(kTallestImage));
        const QImage image = HistoryImage(history.History->Index(), *history.Source, FCore.Glyphs(),
                                          rows->Top, height);
        if (image.isNull())
            FailSave(path, QStringLiteral("there is not enough memory for the picture"));
        return picture(image);
    }
    case TSaveKind::SelectionPdf:
        return WriteSelectionPdf(save, path);
    case TSaveKind::SheetText:
    case TSaveKind::SheetRaw:
    case TSaveKind::HistoryText:
    case TSaveKind::HistoryRaw:
    case TSaveKind::SelectionText:
    case TSaveKind::SelectionRaw:
        WriteStretch(save, kind, path);
        return true;
    }
    return false;
}

// Asks for the selection afresh at each call, as rows can move while a dialog is open. Callers
// dereference the result, so FailSave must not return here.
std::optional<TLineSelection::TRows> TPaperExport::Selection(const QString& path) const {
    THistoryView view;
    const auto rows = SelectedRows ? SelectedRows() : std::nullopt;
    if (!rows || !HistoryAt(view))
        FailSave(path, QStringLiteral("no lines are selected"));
    return rows;
}

// Text and bytes, as they are read from the journal.
void TPaperExport::WriteStretch(TSave& save, TSaveKind kind, const QString& path) {
    const bool text = kind == TSaveKind::SheetText || kind == TSaveKind::HistoryText ||
                      kind == TSaveKind::SelectionText;
    const THistoryForm form = text ? THistoryForm::Text : THistoryForm::Raw;
    THistoryView view;
    if (!HistoryAt(view)) {
        // Without a history the sheet has no text and no bytes: an empty file.
        if (kind == TSaveKind::SheetText || kind == TSaveKind::SheetRaw) {
            save.WriteBytes({});
            return;
        }
        FailSave(path, QStringLiteral("there is no history (\"[History] Limit=0\")"));
    }
    const THistoryIndex& index = view.History->Index();
    // Stays empty for the whole-history kinds, which go through AllSheets below and do not use it.
    TLineSpan lines;
    if (IsSelectionKind(kind)) {
        const auto rows = Selection(path);
        lines = LinesInRows(index, rows->Top, rows->Bottom - rows->Top);
    } else if (kind == TSaveKind::SheetText || kind == TSaveKind::SheetRaw) {
        const std::size_t sheet = SheetInView(view);
        lines = {index.Sheet(sheet).FirstLine, index.SheetEndLine(sheet)};
    }
    save.WriteStream(kind == TSaveKind::HistoryText || kind == TSaveKind::HistoryRaw
                         ? THistoryExport::AllSheets(index, *view.Source, form)
                         : THistoryExport::Lines(index, *view.Source, form, lines));
}

bool TPaperExport::WritePdf(TSave& save, const QString& path) {
    THistoryView view;
    if (!HistoryAt(view))
        FailSave(path, QStringLiteral("there is no history to print (\"[History] Limit=0\")"));
    // The live index: the replay reads it only before it begins, and the progress
    // dialog lets events in (the history grows, drops its oldest lines) only after.
    const THistoryIndex& index = view.History->Index();
    // The sheet bounds are both included: three sheets are printed as 0 to 2.
    return save.WritePdf([&](TPrinterDocument& device, const TPrintProgress& progress) {
        return PrintHistory(index, *view.Source, FCore.Glyphs(), device, 0, index.SheetCount() - 1,
                            progress);
    });
}

bool TPaperExport::WriteSelectionPdf(TSave& save, const QString& path) {
    Selection(path); // fails before the document begins; taken again when the replay does
    THistoryView view;
    HistoryAt(view);
    // The live index, read when the replay begins and not after.
    const THistoryIndex& index = view.History->Index();
    return save.WritePdf([&](TPrinterDocument& device, const TPrintProgress& progress) {
        // Rows and lines are read together when the replay starts, so that the row numbers fit the
        // index they are looked up in.
        const auto rows = Selection(path);
        const TLineSpan lines = LinesInRows(index, rows->Top, rows->Bottom - rows->Top);
        return PrintLines(index, *view.Source, FCore.Glyphs(), device, lines.First, lines.End,
                          progress);
    });
}

// True only when the sheet went through to the end of the document; cancelling, a blank sheet and
// a missing history each give a notice and false.
bool TPaperExport::PrintSheet(TQtPrinterDevice& device) {
    THistoryView view;
    if (!HistoryAt(view)) {
        Notice(QStringLiteral("Nothing to print: there is no history (\"[History] Limit=0\")"));
        return false;
    }
    // The live index, read when the replay begins and not after.
    const THistoryIndex& index = view.History->Index();
    // Once begun, the document must be closed on both ways out: Abort after a cancel, End after a
    // full replay.
    device.Begin();
    TProgress progress(&FWindow, QStringLiteral("Printing the sheet..."));
    const std::size_t sheet = SheetInView(view);
    // The same sheet as first and last prints just that one. The progress call's answer is passed
    // on to the replay, which comes back unfinished when it is cancelled.
    const bool finished = PrintHistory(
        index, *view.Source, FCore.Glyphs(), device, sheet, sheet,
        [&](std::uint64_t done, std::uint64_t total) { return progress(done, total); });
    if (!finished) {
        device.Abort();
        Notice(QStringLiteral("Printing cancelled: nothing was printed"));
        return false;
    }
    if (!device.End()) {
        Notice(QStringLiteral("Nothing to print: the sheet is blank"));
        return false;
    }
    return true;
}

} // namespace lumetra
