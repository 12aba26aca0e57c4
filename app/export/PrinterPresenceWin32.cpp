/*
 * Answers from Qt's list of printer names, fetched afresh each call.
 */
#include "PrinterPresence.h"

#include <QPrinterInfo>

namespace lumetra {

bool PrinterInstalled() {
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

} // namespace lumetra
