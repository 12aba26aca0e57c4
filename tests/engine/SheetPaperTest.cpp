// The paper that keeps the whole sheet, at its limits: a move past the furthest
// a sheet may go starts a new sheet on white paper, and a sheet taller than a
// picture keeps nothing but its height. (That it gives the history's sheet is
// tested through lumetra-render, against the history itself.)
#include "engine/SheetPaper.h"
#include "engine/PrintStream.h"
#include "engine/StreamBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace lumetra;

namespace {

struct TSheet {
    std::int64_t Rows = 0;
    std::vector<TPixel> Pixels; // empty when nothing was kept
};

TSheet Sheet(const std::string& bytes, std::uint32_t maxScroll, std::int64_t maxRows) {
    const TGlyphSheet glyphs;
    TSheetPaper paper(maxScroll, maxRows);
    TBasicPrintStream<TSheetPaper> interpreter(glyphs, paper);
    paper.ClearPaper();
    for (const char b : bytes)
        interpreter.ProcessByte(static_cast<std::uint8_t>(b));
    TSheet sheet;
    sheet.Rows = paper.Rows();
    if (const TPixel* pixels = paper.Finish())
        sheet.Pixels.assign(pixels, pixels + sheet.Rows * kPaperWidth);
    return sheet;
}

std::string Height(int dots) {
    return std::string{"\x1B"} + static_cast<char>(stream::LineHeightByte(dots));
}

} // namespace

TEST(SheetPaper, AMovePastTheLimitStartsANewSheet) {
    // 8-dot lines move 24 rows each: the limit lets 10 of them through.
    const std::uint32_t limit = 240;
    std::string lines;
    for (int i = 0; i < 10; ++i)
        lines += Height(8) + "LINE " + std::to_string(i) + "\n";
    const std::string after = Height(8) + "AFTER\n" + Height(2) + "MORE\n";
    const TSheet one = Sheet(lines, limit, 1000000);
    EXPECT_EQ(one.Rows, 240 + kPaperHeight - 240);
    // The eleventh move would pass the limit: what follows is a sheet of its own,
    // on white paper, as if the stream had begun there.
    const TSheet split = Sheet(lines + after, limit, 1000000);
    const TSheet fresh = Sheet(after, limit, 1000000);
    ASSERT_FALSE(fresh.Pixels.empty());
    EXPECT_EQ(split.Rows, fresh.Rows);
    EXPECT_EQ(split.Pixels, fresh.Pixels);
    const TSheet unlimited = Sheet(lines + after, 0xFFFF0000u, 1000000);
    EXPECT_NE(unlimited.Pixels, fresh.Pixels);
}

TEST(SheetPaper, ASheetTallerThanAPictureKeepsOnlyItsHeight) {
    std::string lines = "A";
    for (int i = 0; i < 100; ++i)
        lines += Height(8) + "ROW\n";
    // A first strip 48 rows high at the top, then 100 moves of 24 rows.
    const std::int64_t rows = 48 + 100 * 24;
    const TSheet fits = Sheet(lines, 0xFFFF0000u, rows);
    EXPECT_EQ(fits.Rows, rows);
    EXPECT_EQ(fits.Pixels.size(), static_cast<std::size_t>(rows) * kPaperWidth);
    const TSheet tooTall = Sheet(lines, 0xFFFF0000u, rows - 1);
    EXPECT_EQ(tooTall.Rows, rows);
    EXPECT_TRUE(tooTall.Pixels.empty());
    // Nothing drawn: the last window-high paper, white.
    const TSheet blank = Sheet(Height(8) + Height(8), 0xFFFF0000u, 1000000);
    ASSERT_EQ(blank.Rows, kPaperHeight);
    EXPECT_EQ(blank.Pixels, std::vector<TPixel>(kPaperHeight * kPaperWidth, kWhite));
}
