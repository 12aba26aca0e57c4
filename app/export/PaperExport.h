// Getting the printout out of the window: copy, save in each type, and print the
// whole sheet in view after the fact.
//
// "The sheet" is always the sheet the view shows: the current one (since the
// last clear) while live, an earlier one when scrolled back to it (the sheet of
// the view's bottom row, whose line the status bar names). Ctrl+Shift+C, every
// "... of the Whole Sheet" save type and Ctrl+P take that one alike.
//
//   Ctrl+C        copies what the paper view shows, as an image and as text
//   Ctrl+Shift+C  copies the whole sheet in view the same way
// Nothing is copied when there is nothing to copy (a blank view or sheet): the
// status bar says so and the clipboard keeps what it had.
//   Ctrl+P        prints the whole sheet in view through the print dialog
//   right-click   the save dialog (SaveDialog.h), with the types of SaveTypes.h:
//   and Ctrl+S    the view, the sheet in view, the whole history, the selected lines
//
// Everything beyond the view comes from the history (journal/History.h): the
// sheet's bytes, text and pictures are read back from the journal and printed by
// replaying it into the printer mirror (printout/HistoryPrint.h), so a printout
// after the fact has the pages the Print button would have given. Without a
// history ("[History] Limit=0") the view is all there is.
//
// UI thread only. The window owns one TPaperExport and calls it from its
// actions (the keys above) and the right-click; it refers to the window, the
// core and the scrollback, which outlive it. A save is written between the
// window's events, as fast as the file takes it (SaveWriters.h): a FIFO's or a
// socket's reader may take it as slowly as it likes, or not at all, and the
// window goes on all the same. One save runs at a time. Work that takes longer
// than half a second shows a progress dialog with Cancel; bytes that arrive
// meanwhile are printed on the paper as usual, and those the running export
// reaches before it ends are in it too. Text and bytes are written as they are
// read, never held whole.
#pragma once

#include "SaveTypes.h"
#include "SaveWriters.h"
#include "app/history/LineSelection.h"
#include "engine/PaperStrip.h"
#include "journal/HistoryIndex.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

namespace lumetra {

class TPrinterCore;
class TQtPrinterDevice;
class TScrollback;

class TPaperExport {
  public:
    // The tallest picture of a sheet that is made in one piece (about 10,900 lines
    // of 8 dots, 89 MB of pixels); a taller sheet is saved as PDF or text.
    static constexpr std::int64_t kTallestImage = 1 << 18;

    // `window` is the parent of the dialogs and the document's name; `scrollback`
    // is null without a history; `imageFileName` is the name the last save used,
    // offered again; `notice` shows a passing notice in the status bar.
    TPaperExport(QWidget& window, TPrinterCore& core, TScrollback* scrollback,
                 QString& imageFileName, std::function<void(const QString&)> notice)
        : FWindow(window), FCore(core), FScrollback(scrollback), FImageFileName(imageFileName),
          FNotice(std::move(notice)) {}

    // Puts the view or the whole sheet in view on the clipboard, image and text;
    // returns the number of text lines, also said in the status bar.
    int CopyView();
    int CopySheet();
    // History rows [top, top + rows) (a selection of whole lines), likewise.
    int CopyRows(std::int64_t top, std::int64_t rows);

    // Where the selected lines are (history rows), asked by the save dialog and by
    // the selection's saves; none when nothing is selected. Set by the window.
    std::function<std::optional<TLineSelection::TRows>()> SelectedRows;

    // The right-click save dialog. Returns once the save has begun; its end is
    // told as StartSave's.
    void SaveDialog();
    // Begins writing `kind` to `path` as it is (no suffix is changed), atomically:
    // a failed or cancelled write leaves no file and an existing one as it was.
    // Returns once the writing has begun; its end is told in the status bar
    // ("Saved NAME", "Cancelled: NAME was not written"), a failure in a message
    // box. Throws std::runtime_error for what fails at once (nothing is written
    // then), also while another save runs.
    void StartSave(TSaveKind kind, const QString& path);
    // Whether a save begun by SaveDialog or StartSave runs still.
    bool Saving() const { return FSave != nullptr; }
    // How many saves the dialog was opened for, or StartSave began, have ended,
    // however they ended: written, cancelled, failed (once its message is
    // closed), or not begun (the dialog closed without a choice, a save refused
    // at once). A test waits for it to grow.
    std::uint64_t SavesEnded() const { return FSavesEnded; }
    // Cancels the running save, as its progress dialog's Cancel does.
    void CancelSave();
    // The same write, waiting for its end with the window's events going on.
    // Returns false when cancelled (also when the program is ending meanwhile);
    // throws std::runtime_error on failure; tells nothing in the window.
    bool Save(TSaveKind kind, const QString& path);

    // Prints the whole sheet in view on `device`, whose printer the caller has set
    // up (the print dialog); begins and ends the document. False when cancelled
    // or when there was nothing to print.
    bool PrintSheet(TQtPrinterDevice& device);

    // Whether there is a history to copy, save or print beyond the view.
    bool HasHistory() const;

    // What the view shows, as a picture and as text.
    QImage ViewImage() const;
    std::string ViewText(int* lines = nullptr) const;
    // The whole sheet in view as a picture (throws when taller than
    // kTallestImage), as text and as the bytes received.
    QImage SheetImage() const;
    std::string SheetText() const;
    std::vector<std::uint8_t> SheetBytes() const;

    // The folder and name the next save dialog offers.
    QString OfferedName() const;

  private:
    struct THistoryView;
    bool HistoryAt(THistoryView& view) const;
    std::size_t SheetInView(const THistoryView& view) const;
    QImage SheetImage(const THistoryView& view, std::size_t sheet) const;
    bool Start(TSaveKind kind, const QString& path, const QImage* view, bool tell);
    bool Write(TSave& save, TSaveKind kind, const QString& path, const QImage* view);
    void Ended(TSaveKind kind, const QString& path, bool tell, TSave::TEnd end,
               const std::string& error);
    bool WritePdf(TSave& save, const QString& path);
    void WriteStretch(TSave& save, TSaveKind kind, const QString& path);
    bool WriteSelectionPdf(TSave& save, const QString& path);
    std::optional<TLineSelection::TRows> Selection(const QString& path) const;
    void Notice(const QString& text) const;
    int Copy(const QImage& image, const std::string& text, const QString& what);

    QWidget& FWindow;
    TPrinterCore& FCore;
    TScrollback* FScrollback;
    QString& FImageFileName;
    std::function<void(const QString&)> FNotice;
    std::unique_ptr<TSave> FSave; // the save that runs
    // Told of the end of the save that Save() waits for.
    std::function<void(TSave::TEnd end, const std::string& error)> FWaiting;
    std::uint64_t FSavesEnded = 0;
};

} // namespace lumetra
