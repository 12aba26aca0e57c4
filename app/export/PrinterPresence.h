// Whether Print and Ctrl+P can reach a printer at all, asked before the print
// dialog opens so that the window can say why nothing happens instead.
//
// Called by the window (TPrinterForm) on the UI thread on each press; asks the
// system each time, as printers come and go.
#pragma once

namespace lumetra {

// Windows: whether any printer is installed (the system's print dialog does not
// open without one). POSIX: always true, since Qt's print dialog can print to a
// PDF file even with no printer.
bool PrinterInstalled();

} // namespace lumetra
