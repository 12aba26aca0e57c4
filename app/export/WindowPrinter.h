// The window's real printer: the QPrinter behind the Print button and Ctrl+P,
// its print dialog, and the printer device the core's mirror draws on.
//
// The printer is set up on first use: asking the system for its printers costs
// time that start-up should not pay. The dialog is kept, so that it offers the
// printer chosen last. UI thread; the window owns it, and it outlives every
// document begun on Device().
#pragma once

#include "core/PrinterCore.h"
#include "hardcopy/QtPrinterDevice.h"

#include <QPrinter>

#include <memory>

class QPrintDialog;
class QWidget;

namespace lumetra {

class TPaperExport;

class TWindowPrinter {
  public:
    explicit TWindowPrinter(QWidget& window) : FWindow(window) {}
    ~TWindowPrinter();
    TWindowPrinter(const TWindowPrinter&) = delete;
    TWindowPrinter& operator=(const TWindowPrinter&) = delete;

    QPrinter& Printer();
    TQtPrinterDevice& Device();
    // The print dialog, for a document named after the window; true when the
    // user chose to print.
    bool Ask();
    bool Printing() const { return FDevice && FDevice->Printing(); }

    // Print down: the dialog, then the core's document on this printer. False
    // when the user cancelled; throws when the printer refuses the document.
    bool PrintDown(TPrinterCore& core);
    // The whole current sheet after the fact, through the dialog; the live paper
    // draws nothing into that document meanwhile. A failed one is thrown away.
    void PrintSheet(TPrinterCore& core, TPaperExport& sheet);

  private:
    QWidget& FWindow;
    std::unique_ptr<QPrinter> FPrinter;
    std::unique_ptr<TQtPrinterDevice> FDevice;
    QPrintDialog* FDialog = nullptr; // a child of the window
};

} // namespace lumetra
