#include "CommandLine.h"

#include "ProjectInfo.h"

#include <ostream>
#include <string_view>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#endif

namespace lumetra {

namespace {

constexpr const char* kHelp =
    "usage: lumetra-printer [--help | --version]\n"
    "  Shows what a Korvale Lumetra calculator prints, received on a serial port,\n"
    "  live on a strip of thermal paper. The port, its line speed and the window's\n"
    "  position are kept in the settings file lumetra-printer.ini; see\n"
#ifdef _WIN32
    "  README.md for where it lives and for the controls.\n"
#else
    "  lumetra-printer(1) for where it lives and for the controls.\n"
#endif
    "  --help     show this and exit\n"
    "  --version  show the version and exit\n";

// The window is a GUI program, which Windows starts without a console: unless the
// output is redirected, write into the console of the prompt that started it.
void FindConsoleOutput() {
#ifdef _WIN32
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((output == nullptr || output == INVALID_HANDLE_VALUE) &&
        AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* reopened = nullptr;
        freopen_s(&reopened, "CONOUT$", "w", stdout);
    }
#endif
}

} // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            FindConsoleOutput();
            out << kHelp << std::flush;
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
