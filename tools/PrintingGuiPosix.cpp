/*
 * Defaults Qt to its offscreen platform; an empty QT_QPA_PLATFORM counts as unset.
 */
#include "PrintingGui.h"

namespace lumetra::tool {

void TPrintingGui::ChoosePlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace lumetra::tool
