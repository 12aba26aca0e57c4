// The window's command line, answered before any part of the GUI exists.
//
// main() calls AnswerCommandLine first, on the main thread. For --help and
// --version it writes the answer to `out` and returns the exit status, so they
// work without a display. For an argument it cannot use (an option of ours
// without its value or with a bad one, an unknown "--" option) it writes one line
// to `errors` and returns 2. Otherwise it returns nothing and fills `options`:
//
//   --port NAME      the port for this run (any form the settings file takes);
//                    written back only when a port is chosen in the window
//   --baud N         the line speed for this run, never written back
//   --settings FILE  the settings file (and, beside it, FILE's own history
//                    folder "<name>.journal") instead of the usual one
//
// each also as --option=VALUE. Qt's own arguments (-platform NAME, -display …,
// also spelled with two dashes) are left to Qt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace lumetra {

struct TCommandLine {
    std::optional<std::string> Port;
    std::optional<std::int32_t> Baud;
    std::optional<std::filesystem::path> Settings;
};

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& errors, TCommandLine& options);

} // namespace lumetra
