// What the lumetra-render tests over journals share: the glyph sheet, running the
// tool (its exit status; standard error dropped) and reading what it wrote.
#pragma once

#include "engine/GlyphSheet.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lumetra::test {

inline const TGlyphSheet& Glyphs() {
    static const TGlyphSheet sheet;
    return sheet;
}

// The tool's exit status for `args` (a shell's words), or -1 when it did not exit.
inline int Render(const std::string& args) {
    const std::string command =
        std::string("\"") + LUMETRA_RENDER_EXE + "\" " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace lumetra::test
