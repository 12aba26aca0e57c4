/*
 * Walks the arguments in order and answers the first help or version request it meets, ignoring
 * the others. FindConsoleOutput comes before the first write, since it may have to reopen standard
 * output. The result is an exit status, or nullopt when there was nothing to answer.
 */
#include "CommandLine.h"

#include "CommandLinePlatform.h"
#include "ProjectInfo.h"

#include <ostream>
#include <string_view>

namespace lumetra {

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            FindConsoleOutput();
            out << "usage: lumetra-printer [--help | --version]\n"
                   "  Shows what a Korvale Lumetra calculator prints, received on a serial "
                   "port,\n"
                   "  live on a strip of thermal paper. The port, its line speed and the "
                   "window's\n"
                   "  position are kept in the settings file lumetra-printer.ini; see\n"
                << "  " << kControlsGuide << " for where it lives and for the controls.\n"
                << "  --help     show this and exit\n"
                   "  --version  show the version and exit\n"
                << std::flush;
            // The flush has already forced the text out, so a failed write shows in the stream's
            // state and gives status 1.
            return out ? 0 : 1;
        }
        if (arg == "--version") {
            FindConsoleOutput();
            out << "lumetra-printer " << kVersion << "\n" << std::flush;
            return out ? 0 : 1;
        }
    }
    return std::nullopt;
}

} // namespace lumetra
