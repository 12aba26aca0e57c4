// A blank paper and the interpreter that prints on it, as the window starts them,
// for tests that want the paper a stream of bytes makes.
#pragma once

#include "engine/PrintStream.h"

#include <cstdint>
#include <vector>

namespace lumetra::test {

struct TPrintedPaper {
    TPrintedPaper() {
        Stream.ResetStream();
        Paper.ClearPaper();
    }
    explicit TPrintedPaper(const std::vector<std::uint8_t>& bytes) : TPrintedPaper() {
        Feed(bytes);
    }
    void Feed(const std::vector<std::uint8_t>& bytes) {
        for (const auto b : bytes)
            Stream.ProcessByte(b);
    }
    const TGlyphSheet Sheet;
    TPaperStrip Paper;
    TPrintStream Stream{Sheet, Paper};
};

} // namespace lumetra::test
