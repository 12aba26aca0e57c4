/*
 * Leaves the environment alone, so a QT_QPA_PLATFORM already set still applies.
 */
#include "PrintingGui.h"

namespace lumetra::tool {

void TPrintingGui::ChoosePlatform() {}

} // namespace lumetra::tool
