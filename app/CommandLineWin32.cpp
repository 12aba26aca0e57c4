// The command line's Win32 parts. The window is a GUI program, which Windows
// starts without a console: unless the output is redirected, it is written into
// the console of the prompt that started it.
#include "CommandLinePlatform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

namespace lumetra {

const char* const kControlsGuide = "README.md";

void FindConsoleOutput() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((output == nullptr || output == INVALID_HANDLE_VALUE) &&
        AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* reopened = nullptr;
        freopen_s(&reopened, "CONOUT$", "w", stdout);
    }
}

} // namespace lumetra
