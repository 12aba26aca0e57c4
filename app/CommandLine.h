// The window's command line, answered before any part of the GUI exists.
//
// main() calls AnswerCommandLine first, on the main thread. For --help and
// --version it writes the answer to `out` and returns the exit status, so they
// work without a display. Anything else is left alone (nullopt): the window takes
// no arguments of its own, and Qt still reads its own (-platform and the like).
#pragma once

#include <optional>
#include <ostream>

namespace lumetra {

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out);

} // namespace lumetra
