/*
 * Sets up the system printer and its drawing device together on first use, and sends both ways of
 * printing through the dialog before anything is drawn on that device.
 */
#include "WindowPrinter.h"

#include "PaperExport.h"

#include <QPrintDialog>
#include <QWidget>

namespace lumetra {

TWindowPrinter::~TWindowPrinter() {
    // The dialog refers to the printer, which goes before the window's children do.
    delete FDialog;
}

QPrinter& TWindowPrinter::Printer() {
    if (!FPrinter) {
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        FDevice = std::make_unique<TQtPrinterDevice>(*FPrinter);
    }
    return *FPrinter;
}

TQtPrinterDevice& TWindowPrinter::Device() {
    Printer();
    return *FDevice;
}

bool TWindowPrinter::Ask() {
    QPrinter& printer = Printer();
    // Set again for each dialog, as the window's title may have changed since the last one.
    printer.setDocName(FWindow.windowTitle());
    if (!FDialog)
        FDialog = new QPrintDialog(&printer, &FWindow);
    return FDialog->exec() == QDialog::Accepted;
}

bool TWindowPrinter::PrintDown(TPrinterCore& core) {
    if (!Ask())
        return false;
    core.PrintDown(Device());
    return true;
}

void TWindowPrinter::PrintSheet(TPrinterCore& core, TPaperExport& sheet) {
    if (!Ask())
        return;
    // Lives until the return or the rethrow, so the mirror is still off while Abort runs.
    const TPrinterCore::TMirrorOff off(core);
    try {
        sheet.PrintSheet(Device());
    } catch (...) {
        FDevice->Abort();
        throw;
    }
}

} // namespace lumetra
