// The main window: the view of the printer core (PrinterCore.h). It looks like
// the printer (a panel of controls, the paper strip, a status bar), shows the
// paper and the port's state, and turns clicks and keys into the core's actions;
// the core owns the port, the reader, the paper, the history and the settings.
// Keys are the window's named actions (WindowActions.h: every command, its
// keys, the context menu of the Menu key and Shift+F10, the keys list of F1):
// Esc closes (only the popup, while one is open), Ctrl+C and Ctrl+Shift+C copy,
// Ctrl+P prints the sheet, the scroll keys move through the history (the port
// list keeps its arrow keys while it has the focus), Ctrl+F, F3 and Shift+F3
// find text in it, Ctrl+G goes to a line, sheet or time, Ctrl+S opens the save
// dialog, Alt+P the port list; Print, Adv and the double-click's clear have keys
// of their own. Tab goes round the paper, the port list, Print and Adv; after a
// port is chosen the keys are the paper's.
#pragma once

#include "PaperView.h"
#include "Warnings.h"
#include "app/history/HistoryTools.h"
#include "app/history/LineSelection.h"
#include "core/PrinterCore.h"

#include <QPrinter>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QMenu;
class QStatusBar;
class QToolButton;

namespace lumetra {

inline constexpr const char* kWindowCaption = "Korvale Lumetra Thermal Printer";

class TFindBar;
class TGoToBar;
class TPositionIndicator;
class TFramePlacer;
class TPaperExport;
class TPortComboBox;
class TPortControls;
class TScrollback;
class TStatusBar;
class TWindowPrinter;

class TPrinterForm final : public QWidget {
  public:
    // `settingsFile` is DefaultSettingsFile() in the program; tests give their
    // own, and a device folder of their own for "COM1".."COM9" and the port list
    // (POSIX), so that no test opens the machine's serial ports.
    // `run`: the command line's port and line speed for this run. `othersOpen`:
    // how many windows of other printers (other settings files) are open; a
    // window with no saved position opens beside them, not over them.
    explicit TPrinterForm(const std::filesystem::path& settingsFile = DefaultSettingsFile(),
                          const std::string& deviceFolder = "/dev", const TRunSettings& run = {},
                          int othersOpen = 0);
    ~TPrinterForm() override;

    // Components, named by role.
    QWidget* FrontPanel = nullptr;
    QLabel* InterfacePortLabel = nullptr;
    QComboBox* InterfacePortComboBox = nullptr;
    QToolButton* PrintButton = nullptr;
    QToolButton* AdvanceButton = nullptr;
    TPaperView* PrinterPaper = nullptr;
    QLabel* PrinterFont = nullptr; // holds the glyph sheet; never visible
    QStatusBar* StatusBar = nullptr;
    QLabel* HistoryStatus = nullptr;       // where the view is while scrolled back
    QLabel* InterfacePortStatus = nullptr; // in the status bar: the port's connection state

    // Event handlers.
    void FormKeyPress(int key);
    void InterfacePortComboBoxClick();
    void PortListClick(); // Alt+P: the list open, with the keyboard
    void PrintButtonClick();
    void AdvanceButtonClick();
    void PrinterPaperDblClick();
    void PrinterPaperMouseUp(Qt::MouseButton button);
    // The lines dragged over, in history rows; none without a history.
    std::optional<TLineSelection::TRows> SelectedRows() const;
    void CopyClick(); // Ctrl+C: the selection, or else the view
    // Ctrl+P: the whole current sheet through the print dialog, with the printer
    // mirror's pages, whether or not Print was down while it arrived.
    void PrintSheetClick();

    void ProcessByte(std::uint8_t b) { FCore->Byte(b); }
    // Processes every byte that reached the port so far, shown in one repaint.
    void TakeArrivedBytes() { FCore->TakeArrived(); }
    void AbortPrinting() { FCore->AbortPrinting(); }

    TPrinterCore& Core() { return *FCore; }
    const TPaperStrip& Paper() const { return FCore->Paper(); }
    const TPrintStream& Stream() const { return FCore->Stream(); }
    TSerialPort& Port() { return FCore->Port(); }
    QPrinter& Printer(); // created on first use
    bool Printing() const;
    std::uint64_t BytesProcessed() const { return FCore->BytesProcessed(); }
    // Scrollback through the history; null with "[History] Limit=0".
    TScrollback* Scrollback() { return FHistoryTools->Scrollback(); }
    // Copy, save and print of what is on the paper (PaperExport.h).
    TPaperExport& Export() { return *FExport; }
    // The find field (Ctrl+F); null without a history.
    TFindBar* FindBar() { return FHistoryTools->FindBar(); }
    // The go-to field (Ctrl+G); null without a history.
    TGoToBar* GoToBar() { return FHistoryTools->GoToBar(); }
    // The bar over the paper's right edge while scrolled back; null without a history.
    TPositionIndicator* PositionIndicator() { return FHistoryTools->PositionIndicator(); }
    const TGlyphSheet& Glyphs() const { return FCore->Glyphs(); }

    QString FImageFileName;

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildComponents();
    void BuildActions();
    void WireCore();        // the core's signals to the window's parts, in one place
    void ShowCommandMenu(); // the Menu key, Shift+F10
    TPortComboBox& PortList() const;
    TStatusBar& Bar() const;
    void Notice(const QString& text, int ms = 5000); // a passing one in the status bar
    void ReadSettings();
    template <typename F> void Guarded(F&& handler);

    std::unique_ptr<TPrinterCore> FCore;
    std::unique_ptr<TWindowPrinter> FPrinter;
    std::unique_ptr<TFramePlacer> FPlacer;
    std::unique_ptr<TPortControls> FPortControls;
    std::unique_ptr<THistoryTools> FHistoryTools; // scrollback, find, go to, selection
    std::unique_ptr<TPaperExport> FExport;
    // The position the settings file gave at start ("[Printer] Left=", "Top="): the
    // position is written at exit only when the window is elsewhere.
    std::optional<std::int32_t> FSavedLeft, FSavedTop;
    QMenu* FMenu = nullptr; // the commands (a child of the window)
};

} // namespace lumetra
