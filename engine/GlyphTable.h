// The printer's 64-character set as 5 x 7 dot matrices.
#pragma once

#include <array>
#include <cstdint>

namespace lumetra {

constexpr int kGlyphCount = 64;
constexpr int kGlyphDotColumns = 5;
constexpr int kGlyphDotRows = 7;
constexpr std::uint8_t kFirstGlyphByte = 32;

// One entry per glyph, byte 32 first. Each value is one dot row, top row first;
// bit 4 is the leftmost dot, bit 0 the rightmost.
using TGlyphRows = std::array<std::uint8_t, kGlyphDotRows>;
extern const std::array<TGlyphRows, kGlyphCount> kGlyphTable;

} // namespace lumetra
