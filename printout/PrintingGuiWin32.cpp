// A printing tool on Windows: the system's plugin, which needs no display and is
// the only one the zip ships.
#include "PrintingGui.h"

namespace lumetra {

void ChoosePrintingPlatform() {}

} // namespace lumetra
