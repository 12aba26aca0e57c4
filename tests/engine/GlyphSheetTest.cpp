#include "engine/GlyphSheet.h"
#include "engine/GlyphTable.h"
#include "support/PixelArt.h"

#include <gtest/gtest.h>

#include <bit>

using namespace lumetra;
using lumetra::test::Region;

namespace {
const TGlyphSheet& Sheet() {
    static const TGlyphSheet sheet;
    return sheet;
}
} // namespace

TEST(GlyphSheet, DigitZeroIsDrawnAsTwoByTwoDotsThreePixelsApart) {
    // Byte 33 sits in the second cell of the first row: x = 17. One pixel of the
    // neighbouring cells is shown on either side.
    const std::vector<std::string> expected = {
        "....##.##.##.......", "....##.##.##.......", "...................", // 0E
        ".##..........##....", ".##..........##....", "...................", // 11
    };
    EXPECT_EQ(Region(Sheet(), 16, 0, 19, 6), expected);
}

TEST(GlyphSheet, LetterAAndTheBlankEighthRow) {
    // Byte 43 (A) is glyph 11: cell column 3, cell row 1, top-left (51, 32).
    const std::vector<std::string> expected = {
        "...##.##.##......", "...##.##.##......", ".................", // 0E
        "##..........##...", "##..........##...", ".................", // 11
        "##..........##...", "##..........##...", ".................", // 11
        "##.##.##.##.##...", "##.##.##.##.##...", ".................", // 1F
        "##..........##...", "##..........##...", ".................", // 11
        "##..........##...", "##..........##...", ".................", // 11
        "##..........##...", "##..........##...", ".................", // 11
        ".................", ".................", ".................", // eighth row blank
        ".................", ".................", ".................", ".................",
        ".................", ".................", ".................", ".................",
    };
    EXPECT_EQ(Region(Sheet(), 51, 32, 17, 32), expected);
}

TEST(GlyphSheet, EveryGlyphHasExactlyItsTableDotsAndNothingElse) {
    int blackPixels = 0;
    int expectedBlack = 0;
    for (int y = 0; y < kSheetHeight; ++y)
        for (int x = 0; x < kSheetWidth; ++x)
            if (Sheet().Pixel(x, y) == kBlack) {
                ++blackPixels;
                const int cx = x % kCellWidth, cy = y % kCellHeight;
                // Only the 2 x 2 dot blocks of the 5 x 7 grid can be black.
                ASSERT_LT(cx, 14) << x << "," << y;
                ASSERT_LT(cy, 20) << x << "," << y;
                ASSERT_NE(cx % 3, 2) << x << "," << y;
                ASSERT_NE(cy % 3, 2) << x << "," << y;
                const int g = (y / kCellHeight) * 8 + x / kCellWidth;
                const int bits = kGlyphTable[g][cy / 3];
                ASSERT_TRUE(bits & (0x10 >> (cx / 3))) << "glyph " << g << " at " << x << "," << y;
            }
    for (const auto& rows : kGlyphTable)
        for (auto bits : rows)
            expectedBlack += 4 * std::popcount(static_cast<unsigned>(bits));
    EXPECT_EQ(blackPixels, expectedBlack);
}

TEST(GlyphSheet, OutsideTheSheetIsWhite) {
    EXPECT_EQ(Sheet().Pixel(-1, 0), kWhite);
    EXPECT_EQ(Sheet().Pixel(0, kSheetHeight), kWhite);
    EXPECT_EQ(Sheet().Pixel(kSheetWidth, 0), kWhite);
}

TEST(GlyphSheet, CellStripFollowsTheCharacterCode) {
    struct Case {
        int b, height;
        TRect expected;
    };
    const Case cases[] = {
        {32, 24, {0, 0, 17, 24}},     // space: first cell
        {33, 3, {17, 0, 17, 3}},      // digit 0
        {43, 48, {51, 32, 17, 48}},   // A, tall band
        {95, 24, {119, 224, 17, 24}}, // last glyph, in the cut last row
        {96, 24, {0, 256, 17, 24}},   // wholly below the sheet
        {255, 3, {119, 864, 17, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGlyphSheet::CellStrip(static_cast<std::uint8_t>(c.b), c.height), c.expected)
            << "byte " << c.b;
}
