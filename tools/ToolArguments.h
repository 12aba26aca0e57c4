// The command line of the companions as UTF-8, whatever the platform: file names
// in any script reach the tools whole, and their messages show them as typed.
//
// Called once by each tool's main(), before anything else, on the main thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumetra::tool {

// The arguments, the program's own name first. POSIX: argv as it is (the
// system's names are bytes, in practice UTF-8). Windows: the command line as the
// system keeps it (UTF-16), converted, instead of argv, which holds it in the
// ANSI code page with every letter outside it replaced; and a console the tool
// writes to is set to show UTF-8.
std::vector<std::string> ToolArguments(int argc, char** argv);

// A name that came as UTF-8 as a path: on Windows it then opens through the wide
// file API.
inline std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace lumetra::tool
