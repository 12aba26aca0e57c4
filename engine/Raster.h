// Pixel values shared by the glyph sheet, the paper and everything that shows them.
// They are palette indices of an 8-bit bitmap: 0 is black, 255 is white.
#pragma once

#include <cstdint>

namespace lumetra {

using TPixel = std::uint8_t;
constexpr TPixel kBlack = 0;
constexpr TPixel kWhite = 255;

// A rectangle in screen pixels; used for strips cut out of the glyph sheet.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

} // namespace lumetra
