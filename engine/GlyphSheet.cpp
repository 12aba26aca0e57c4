/*
 * Expands the 5 x 7 dot rows of the glyph table into one black-on-white raster, once, in the
 * constructor.
 */
#include "GlyphSheet.h"

#include "GlyphTable.h"

namespace lumetra {

TGlyphSheet::TGlyphSheet() {
    FPixels.fill(kWhite);
    for (int g = 0; g < kGlyphCount; ++g) {
        const int cellX = (g % 8) * kCellWidth;
        const int cellY = (g / 8) * kCellHeight;
        for (int row = 0; row < kGlyphDotRows; ++row) {
            const std::uint8_t bits =
                kGlyphTable[static_cast<std::size_t>(g)][static_cast<std::size_t>(row)];
            for (int col = 0; col < kGlyphDotColumns; ++col) {
                // Column 0 tests 0x10, column 4 tests 0x01. The writes below need no bounds check:
                // glyph 63 starts at (119, 224) and its last dot ends at (132, 243).
                if (!(bits & (0x10 >> col)))
                    continue;
                // A dot is a 2 x 2 block; the third pixel in each direction stays white.
                const int x = cellX + kDotPixels * col;
                const int y = cellY + kDotPixels * row;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        FPixels[static_cast<std::size_t>(y + dy) * kSheetWidth + x + dx] = kBlack;
            }
        }
    }
}

} // namespace lumetra
