// A printing tool on POSIX: the offscreen plugin unless told otherwise, so that it
// runs without a display.
#include "PrintingGui.h"

namespace lumetra {

void ChoosePrintingPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace lumetra
