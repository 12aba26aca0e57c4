// The paper's picture top to bottom as one Width() x Height() block, for tests
// that compare whole papers.
#pragma once

#include "engine/PaperStrip.h"

#include <cstring>
#include <vector>

namespace lumetra::test {

inline std::vector<TPixel> Linear(const TPaperStrip& paper) {
    std::vector<TPixel> out(static_cast<std::size_t>(paper.Width()) * paper.Height());
    const std::size_t first = static_cast<std::size_t>(paper.FirstRunRows()) * paper.Width();
    std::memcpy(out.data(), paper.FirstRun(), first);
    std::memcpy(out.data() + first, paper.SecondRun(), out.size() - first);
    return out;
}

} // namespace lumetra::test
