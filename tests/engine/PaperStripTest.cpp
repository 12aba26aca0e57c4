#include "engine/PaperStrip.h"
#include "support/PaperRows.h"
#include "support/PixelArt.h"

#include <gtest/gtest.h>

using namespace lumetra;
using lumetra::test::Blank;
using lumetra::test::Region;

namespace {

struct TCountingObserver : TPaperObserver {
    int Changes = 0;
    void PaperChanged() override { ++Changes; }
};

class PaperStripTest : public ::testing::Test {
  protected:
    void Put(std::uint8_t b, int height, int x) {
        paper.PutStrip(sheet, TGlyphSheet::CellStrip(b, height), x);
    }
    int BlackPixels() const {
        int n = 0;
        for (int y = 0; y < paper.Height(); ++y)
            for (int x = 0; x < paper.Width(); ++x)
                n += paper.Pixel(x, y) == kBlack;
        return n;
    }
    const TGlyphSheet sheet;
    TPaperStrip paper;
};

const std::vector<std::string> kLetterA = {
    "...##.##.##......", "...##.##.##......", ".................", "##..........##...",
    "##..........##...", ".................", "##..........##...", "##..........##...",
    ".................", "##.##.##.##.##...", "##.##.##.##.##...", ".................",
    "##..........##...", "##..........##...", ".................", "##..........##...",
    "##..........##...", ".................", "##..........##...", "##..........##...",
    ".................", ".................", ".................", ".................",
};

} // namespace

TEST_F(PaperStripTest, StartsWhiteAtTheWindowSize) {
    EXPECT_EQ(paper.Width(), 340);
    EXPECT_EQ(paper.Height(), 529);
    EXPECT_EQ(BlackPixels(), 0);
}

TEST_F(PaperStripTest, BandOf24PixelsTakesTheWholeGlyphAndItsBlankRow) {
    Put(43, 24, 17);
    EXPECT_EQ(Region(paper, 17, 529 - 24, 17, 24), kLetterA);
}

TEST_F(PaperStripTest, BandOf3PixelsTakesOnlyTheTopDotRow) {
    Put(43, 3, 0);
    EXPECT_EQ(
        Region(paper, 0, 526, 17, 3),
        (std::vector<std::string>{"...##.##.##......", "...##.##.##......", "................."}));
    EXPECT_EQ(BlackPixels(), 12); // three dots of 2 x 2
}

TEST_F(PaperStripTest, BandOf48PixelsRunsIntoTheCellBelow) {
    Put(43, 48, 0); // A, then the top of H (glyph 19), which sits below it in the sheet
    EXPECT_EQ(Region(paper, 0, 529 - 48, 17, 24), kLetterA);
    EXPECT_EQ(Region(paper, 0, 529 - 48 + 24, 17, 8), Blank(17, 8));
    EXPECT_EQ(
        Region(paper, 0, 529 - 16, 17, 3),
        (std::vector<std::string>{"##..........##...", "##..........##...", "................."}));
}

TEST_F(PaperStripTest, StripsOutsideTheSheetCopyWhite) {
    // Blacken the bottom band first, so that white being copied is visible.
    for (int x = 0; x < 340; x += 17)
        for (int h = 3; h <= 48; h += 3)
            Put(92, 24, x); // double bar between rules: plenty of black
    ASSERT_GT(BlackPixels(), 0);
    Put(96, 24, 0);   // wholly below the sheet
    Put(255, 48, 17); // far below
    Put(88, 48, 34);  // last row: the 24 pixels past the sheet's edge are white
    EXPECT_EQ(Region(paper, 0, 529 - 24, 34, 24), Blank(34, 24));
    EXPECT_EQ(
        Region(paper, 34, 529 - 48, 17, 3),
        (std::vector<std::string>{"##.##.##.........", "##.##.##.........", "................."}));
    EXPECT_EQ(Region(paper, 34, 529 - 24, 17, 24), Blank(17, 24));
}

TEST_F(PaperStripTest, ClipsAtTheRightAndTopEdges) {
    Put(43, 24, 340 - 8); // only 8 columns of the cell fit
    EXPECT_EQ(Region(paper, 332, 529 - 24, 8, 4),
              (std::vector<std::string>{"...##.##", "...##.##", "........", "##......"}));
    Put(43, 24, 340); // wholly past the edge: nothing happens
    Put(43, 24, 100000);

    TPaperStrip tiny(24); // the line-height-16 band (48) is taller than this paper
    tiny.PutStrip(sheet, TGlyphSheet::CellStrip(43, 48), 0);
    // Only the lower 24 pixels of the band fit: the blank row and the top of H.
    EXPECT_EQ(Region(tiny, 0, 0, 17, 8), Blank(17, 8));
    EXPECT_EQ(Region(tiny, 0, 8, 17, 2),
              (std::vector<std::string>{"##..........##...", "##..........##..."}));
}

TEST_F(PaperStripTest, ScrollMovesThePictureUpAndWhitensTheBottom) {
    struct Case {
        int dots, shift;
    };
    for (const Case c : {Case{8, 24}, Case{1, 3}, Case{5, 15}}) {
        paper.ClearPaper();
        Put(43, 24, 17);
        paper.ScrollPaper(c.dots);
        EXPECT_EQ(Region(paper, 17, 529 - 24 - c.shift, 17, 24), kLetterA) << c.dots;
        EXPECT_EQ(Region(paper, 0, 529 - c.shift, 340, c.shift), Blank(340, c.shift)) << c.dots;
        EXPECT_EQ(BlackPixels(), 72) << c.dots; // A has 18 dots
    }
}

TEST_F(PaperStripTest, OutputScrolledPastTheTopIsGoneAndTheRingStaysConsistent) {
    // 529 is not a multiple of 24, so the ring's origin wraps at odd places.
    for (int line = 0; line < 300; ++line) {
        Put(static_cast<std::uint8_t>(33 + line % 10), 24, (line % 20) * 17);
        paper.ScrollPaper(8);
    }
    // Line k from the end lies 24 x k pixels above the bottom band.
    for (int line = 0; line < 300; ++line) {
        const int y = 529 - 24 - 24 * (300 - line);
        if (y < 0)
            continue;
        const TRect s = TGlyphSheet::CellStrip(static_cast<std::uint8_t>(33 + line % 10), 24);
        for (int r = 0; r < 24; ++r)
            for (int c = 0; c < 17; ++c)
                ASSERT_EQ(paper.Pixel((line % 20) * 17 + c, y + r),
                          sheet.Pixel(s.Left + c, s.Top + r))
                    << line;
    }
    // 21 whole lines fit above the empty bottom band.
    int lines = 0;
    for (int top = 529 - 48; top >= 0; top -= 24)
        lines += Region(paper, 0, top, 340, 24) != Blank(340, 24);
    EXPECT_EQ(lines, 21);
    EXPECT_EQ(Region(paper, 0, 0, 340, 1), Blank(340, 1)); // only the blank row of line 278 is left
    EXPECT_EQ(lumetra::test::Linear(paper).size(), 340u * 529u);
    EXPECT_EQ(lumetra::test::Linear(paper)[(529 - 48) * 340 + 19 * 17 + 3],
              kBlack); // top dot row of 9
}

// Straightened, the ring holds the same picture in one run, and the next lines
// go on from it as before.
TEST_F(PaperStripTest, StraightenedRingKeepsThePictureInOneRun) {
    TPaperStrip crooked;
    for (int line = 0; line < 50; ++line) {
        for (TPaperStrip* p : {&paper, &crooked}) {
            p->PutStrip(sheet, TGlyphSheet::CellStrip(static_cast<std::uint8_t>(33 + line), 24),
                        (line % 20) * 17);
            p->ScrollPaper(1 + line % 8);
        }
        if (line % 7 == 0) {
            paper.StraightenRing();
            ASSERT_EQ(paper.SecondRunRows(), 0);
            ASSERT_EQ(paper.FirstRunRows(), paper.Height());
        }
        ASSERT_EQ(lumetra::test::Linear(paper), lumetra::test::Linear(crooked)) << line;
    }
    EXPECT_GT(BlackPixels(), 0);
}

TEST_F(PaperStripTest, ClearWhitensEverything) {
    Put(43, 24, 0);
    paper.ScrollPaper(3);
    paper.ClearPaper();
    EXPECT_EQ(BlackPixels(), 0);
    Put(43, 24, 0); // still lands at the bottom after a clear
    EXPECT_EQ(Region(paper, 0, 529 - 24, 17, 24), kLetterA);
}

TEST_F(PaperStripTest, ObserverHearsOfClearScrollAndRefreshButNotOfStrips) {
    TCountingObserver observer;
    paper.SetObserver(&observer);
    Put(43, 24, 0);
    EXPECT_EQ(observer.Changes, 0);
    paper.ClearPaper();
    paper.ScrollPaper(8);
    paper.RefreshView();
    EXPECT_EQ(observer.Changes, 3);
}
