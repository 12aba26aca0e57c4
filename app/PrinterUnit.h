// The main window: looks like the printer (a panel of controls, the paper strip,
// a status bar), owns everything that lives longer than one event, and builds and
// tears it all down in a fixed order.
#pragma once

#include "IniFile.h"
#include "PaperView.h"
#include "engine/GlyphSheet.h"
#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"
#include "hardcopy/PrinterMirror.h"
#include "hardcopy/QtPrinterDevice.h"
#include "serial/ReaderThread.h"
#include "serial/SerialPort.h"

#include <QPrinter>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

class QComboBox;
class QKeyEvent;
class QLabel;
class QPrintDialog;
class QStatusBar;
class QToolButton;

namespace lumetra {

inline constexpr const char* kApplicationTitle = "Korvale Lumetra Emulator";
inline constexpr const char* kWindowCaption = "Korvale Lumetra Thermal Printer";

// The application's default error handler: shows the error's text in a message
// box; the program goes on.
void HandleException(const std::exception& error, QWidget* parent = nullptr);

// The settings file: beside the executable for a portable copy, else in the user's
// settings folder (QStandardPaths::AppConfigLocation), see ChooseSettingsFile.
std::filesystem::path DefaultSettingsFile();

class TPaperExport;
class TScrollback;
class TUiDoorbell;

class TPrinterForm final : public QWidget {
  public:
    // `settingsFile` is DefaultSettingsFile() in the program; tests give their
    // own, and a device folder of their own for "COM1".."COM9" and the port list
    // (POSIX), so that no test opens the machine's serial ports.
    explicit TPrinterForm(const std::filesystem::path& settingsFile = DefaultSettingsFile(),
                          const std::string& deviceFolder = "/dev");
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
    void PrintButtonClick();
    void AdvanceButtonClick();
    void PrinterPaperDblClick();
    void PrinterPaperMouseUp(Qt::MouseButton button);
    // Ctrl+P: the whole current sheet through the print dialog, with the printer
    // mirror's pages, whether or not Print was down while it arrived.
    void PrintSheetClick();

    void ProcessByte(std::uint8_t b);
    // Processes every byte that reached the port so far (the reader's
    // TakeArrived), shown in one repaint.
    void TakeArrivedBytes();
    void AbortPrinting();

    const TPaperStrip& Paper() const { return FPaper; }
    const TPrintStream& Stream() const { return FStream; }
    TSerialPort& Port() { return FPort; }
    QPrinter& Printer(); // created on first use
    bool Printing() const { return FPrinterDevice && FPrinterDevice->Printing(); }
    std::uint64_t BytesProcessed() const { return FBytesProcessed; }
    // Scrollback through the history; null with "[History] Limit=0".
    TScrollback* Scrollback() { return FScrollback.get(); }
    // Copy, save and print of what is on the paper (PaperExport.h).
    TPaperExport& Export() { return *FExport; }
    const TGlyphSheet& Glyphs() const { return FSheet; }

    QString FImageFileName;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildComponents();
    void FillPortList();       // the ports present, and those named by hand if none of them
    std::string FSettingsPort; // the port the settings file named
    void ShowPortStatus();     // status text and list selection from the port's state
    void ReadSettings();
    bool HistoryKey(QWidget* watched, const QKeyEvent& key); // true when used
    // Window position: the outer frame's, kept where its title bar can be seen.
    QSize WorkSize() const;
    void PlaceWindow(QPoint frame);
    void FrameKnown();
    bool FDefaultLeft = false, FDefaultTop = false; // not in the settings: centred
    bool FFramePlaced = false;
    QPoint FWantedPosition;
    void WriteSettings();
    void StartHistory(const std::filesystem::path& settingsFile);
    template <typename F> void Guarded(F&& handler);

    const TGlyphSheet FSheet;
    TPaperStrip FPaper;
    TPrintStream FStream{FSheet, FPaper};
    TSerialPort FPort;
    // The printer is set up on the first press of Print: asking the system for its
    // printers costs time that start-up should not pay.
    std::unique_ptr<QPrinter> FPrinter;
    std::unique_ptr<TQtPrinterDevice> FPrinterDevice;
    std::unique_ptr<TPrinterMirror> FMirror;
    QPrintDialog* FPrintDialog = nullptr;
    std::unique_ptr<TIniFile> IniFile;
    std::atomic<bool> FTerminated{false}; // the application is ending
    TUiDoorbell* FDoorbell = nullptr;     // the reader's wake-up call to this thread
    TUiDoorbell* FPortDoorbell = nullptr; // the port's state changed (on either thread)
    std::unique_ptr<XInterface> ReaderThread;
    std::uint64_t FBytesProcessed = 0;
    std::unique_ptr<TScrollback> FScrollback;
    std::unique_ptr<TPaperExport> FExport;
};

} // namespace lumetra
