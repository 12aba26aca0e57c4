// Small ASCII-art helpers: '#' is a black pixel, '.' a white one.
#pragma once

#include "engine/Raster.h"

#include <string>
#include <vector>

namespace lumetra::test {

// Turns a rectangle of a raster into strings, one per row from the top, so tests can compare it
// with drawn art or with Blank's all-white rows.
template <typename Raster>
std::vector<std::string> Region(const Raster& raster, int left, int top, int width, int height) {
    std::vector<std::string> rows;
    for (int y = top; y < top + height; ++y) {
        std::string row;
        // Any value but kBlack becomes '.'.
        for (int x = left; x < left + width; ++x)
            row += raster.Pixel(x, y) == kBlack ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Neither size may be negative, as the casts would make it huge.
inline std::vector<std::string> Blank(int width, int height) {
    return std::vector<std::string>(static_cast<std::size_t>(height),
                                    std::string(static_cast<std::size_t>(width), '.'));
}

} // namespace lumetra::test
