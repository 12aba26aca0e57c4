// The glyph sheet: all 64 glyphs drawn once at screen scale (3 pixels per dot),
// 8 cells across and 8 down, 17 x 32 pixels each, the last row cut to 24 pixels.
// Every printed character, on screen or on paper, is a strip cut out of it.
#pragma once

#include "GlyphTable.h"
#include "Raster.h"

#include <array>
#include <cstdint>

namespace lumetra {

constexpr int kDotPixels = 3;   // screen pixels per dot row and per dot column
constexpr int kCellWidth = 17;  // 5 dots of 3 pixels plus a 3-pixel gap
constexpr int kCellHeight = 32; // distance between sheet rows
constexpr int kSheetWidth = 136;
constexpr int kSheetHeight = 248; // 7 x 32 + 24

class TGlyphSheet {
  public:
    TGlyphSheet(); // draws the sheet from the glyph table

    // The strip of byte b: 17 wide, `height` high, its top-left at the glyph's cell.
    // For bytes 88..95 with tall bands and every byte from 96 up it reaches past
    // the bottom of the sheet; Pixel() answers white there.
    static TRect CellStrip(std::uint8_t b, int height) {
        const int g = b - kFirstGlyphByte;
        return TRect{(g % 8) * kCellWidth, (g / 8) * kCellHeight, kCellWidth, height};
    }

    TPixel Pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= kSheetWidth || y >= kSheetHeight)
            return kWhite;
        return FPixels[static_cast<std::size_t>(y) * kSheetWidth + x];
    }
    // Row y of the sheet (0 <= y < kSheetHeight), kSheetWidth pixels.
    const TPixel* Row(int y) const { return &FPixels[static_cast<std::size_t>(y) * kSheetWidth]; }

  private:
    std::array<TPixel, kSheetWidth * kSheetHeight> FPixels;
};

} // namespace lumetra
