// The command line's POSIX parts: the manual page, and the output as it is.
#include "CommandLinePlatform.h"

namespace lumetra {

const char* const kControlsGuide = "lumetra-printer(1)";

void FindConsoleOutput() {}

} // namespace lumetra
