// Find in the real window (offscreen): Ctrl+F, typing, the hits in order over a
// clear and two sessions, F3 / Shift+F3 / Enter, the marked cells on the paper,
// the status, the start from the view, and Escape with and without the field's
// focus.
#include "HistoryToolsFixture.h"
#include "app/history/FindBar.h"
#include "qtimage/PaperImage.h"

using namespace lumetra;
using namespace lumetra::test;

namespace {

using FindWindowTest = HistoryToolsTest;

TEST_F(FindWindowTest, HitsComeNewestFirstOverSessionsAndClearsAndKeysStepThroughThem) {
    TwoSessions();
    const struct {
        const char* Text;
        std::vector<int> Lines; // LINE n of each hit, newest first
    } cases[] = {
        {"line 12", {129, 128, 127, 126, 125, 124, 123, 122, 121, 120, 12}},
        {"LINE 45",
         {459, 458, 457, 456, 455, 454, 453, 452, 451, 450, 45}},         // 45x: after both tears
        {"E 39", {399, 398, 397, 396, 395, 394, 393, 392, 391, 390, 39}}, // 39x: after the clear
        {"line 599", {599}},                                              // the live paper
        {"line 0", {0}},                                                  // the oldest line
        {"QQQ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        QTest::keyClick(form.get(), Qt::Key_End); // from the live paper
        TFindBar& find = Find(c.Text);
        ASSERT_EQ(find.Search().Count(), c.Lines.size());
        for (std::size_t k = 0; k < c.Lines.size(); ++k)
            EXPECT_EQ(HitLineText(find.Search().Hit(k)),
                      "LINE " + std::to_string(c.Lines[k]) + "\n");
        if (c.Lines.empty()) {
            EXPECT_EQ(Message(), "Not found: \u201c" + std::string(c.Text) + "\u201d");
        } else {
            // The newest is shown first, then F3 and Enter go older, Shift+F3 newer, round.
            const auto shown = [&] { return HitLineText(*find.Current()); };
            const auto line = [&](std::size_t k) {
                return "LINE " + std::to_string(c.Lines[k]) + "\n";
            };
            ASSERT_TRUE(find.Current());
            EXPECT_EQ(shown(), line(0));
            EXPECT_TRUE(
                Message().starts_with("1 of " + std::to_string(c.Lines.size()) + " \u00b7 line "))
                << Message();
            QTest::keyClick(form.get(), Qt::Key_F3);
            EXPECT_EQ(shown(), line(1 % c.Lines.size()));
            QTest::keyClick(&find, Qt::Key_Return);
            EXPECT_EQ(shown(), line(2 % c.Lines.size()));
            QTest::keyClick(form.get(), Qt::Key_F3, Qt::ShiftModifier);
            QTest::keyClick(form.get(), Qt::Key_F3, Qt::ShiftModifier);
            QTest::keyClick(form.get(), Qt::Key_F3, Qt::ShiftModifier);
            EXPECT_EQ(shown(), line(c.Lines.size() - 1));
            EXPECT_TRUE(Message().starts_with(std::to_string(c.Lines.size()) + " of "))
                << Message();
            // Shift+Enter in the field goes newer too.
            QTest::keyClick(&find, Qt::Key_Return, Qt::ShiftModifier);
            EXPECT_EQ(shown(), line((2 * c.Lines.size() - 2) % c.Lines.size()));
        }
        QTest::keyClick(&find, Qt::Key_Escape);
        EXPECT_FALSE(find.isVisible());
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(Message(), "");
    }
}

TEST_F(FindWindowTest, TheHitsCellsAreMarkedAndTheStatusNamesThePrintedLine) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 300));
    TFindBar& find = Find("NE 12");
    ASSERT_TRUE(find.Current());
    EXPECT_EQ(Message(), "1 of 11 \u00b7 line 130"); // LINE 129 is the 130th printed line
    TScrollback& s = *f.Scrollback();
    ASSERT_FALSE(s.Live());
    std::vector<TPixel> plain(static_cast<std::size_t>(kPaperWidth) * kPaperHeight);
    s.History().Render(s.TopRow(), kPaperHeight, plain.data());
    const std::vector<TPixel>& shown = s.ViewRows();
    // "NE 12" are cells 2..6 of its line; they alone are inverted.
    const THistoryIndex& index = s.History().Index();
    const std::size_t line = index.LineAtResume(find.Current()->Line);
    const std::int64_t bottom = index.LineBottomRow(line) - s.TopRow();
    int inverted = 0;
    for (int y = 0; y < kPaperHeight; ++y)
        for (int x = 0; x < kPaperWidth; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * kPaperWidth + x;
            const bool inHit =
                y >= bottom - 24 && y < bottom && x >= 2 * kCellWidth && x < 7 * kCellWidth;
            ASSERT_EQ(shown[at], inHit ? kWhite - plain[at] : plain[at]) << x << "," << y;
            inverted += inHit;
        }
    EXPECT_EQ(inverted, 24 * 5 * kCellWidth);
    // And that is what is on screen.
    f.PrinterPaper->CatchUp();
    EXPECT_EQ(OwnPixels(*f.PrinterPaper),
              RowsToImage(shown.data(), kPaperHeight).convertToFormat(QImage::Format_RGB32));
    // Closing the field takes the mark away.
    QTest::keyClick(&find, Qt::Key_Escape);
    EXPECT_EQ(s.ViewRows(), plain);
}

TEST_F(FindWindowTest, TheSearchStartsFromTheViewAndGoesRoundToTheNewest) {
    Open();
    Feed(Lines(0, 300));
    QTest::keyClick(form.get(), Qt::Key_Home);
    // At the top the view's bottom line is the 22nd: LINE 21.
    TFindBar& find = Find("LINE 1");
    ASSERT_TRUE(find.Current());
    EXPECT_EQ(HitLineText(*find.Current()), "LINE 19\n");
    // Newest first all the same: LINE 199 .. 100 are newer.
    EXPECT_EQ(find.Search().Count(), 111u);
    EXPECT_EQ(find.Search().PlaceOf(*find.Current()), 100u);
    EXPECT_TRUE(Message().starts_with("101 of 111 \u00b7 ")) << Message();
    QTest::keyClick(form.get(), Qt::Key_F3);
    EXPECT_EQ(HitLineText(*find.Current()), "LINE 18\n");
}

// A search that keeps only 8 hits of 111: the count and the places stay exact,
// and what is kept is the nearest on either side of where it began.
TEST_F(FindWindowTest, ASearchPastItsCapKeepsTheHitsNearestToTheStart) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 300));
    QTest::keyClick(form.get(), Qt::Key_Home);
    TScrollback& s = *f.Scrollback();
    THistorySearch search(s.History(), 8);
    search.Start("line 1", s.History().Index().LineAtRow(s.TopRow() + kPaperHeight));
    ASSERT_TRUE(PumpUntil([&] { return !search.Running(); }));
    // LINE 199 .. 100 are newer than the view, LINE 19 .. 10 and 1 older.
    ASSERT_EQ(search.Count(), 111u);
    ASSERT_EQ(search.FirstFromView(), 100u);
    const auto line = [&](std::size_t k) { return HitLineText(search.Hit(k)); };
    for (std::size_t k = 0; k < 111; ++k) {
        const bool kept = (k >= 96 && k <= 103);
        ASSERT_EQ(search.Kept(k), kept) << k;
        if (kept) {
            EXPECT_EQ(search.PlaceOf(search.Hit(k)), k);
        }
    }
    EXPECT_EQ(line(100), "LINE 19\n");
    EXPECT_EQ(line(103), "LINE 16\n");
    EXPECT_EQ(line(99), "LINE 100\n");
    EXPECT_EQ(line(96), "LINE 103\n");
}

TEST_F(FindWindowTest, EscapeClosesTheFieldOnlyWhileItHasTheFocus) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 50));
    TFindBar& find = Find("LINE 4");
    QTest::keyClick(&find, Qt::Key_Escape);
    EXPECT_FALSE(find.isVisible());
    EXPECT_TRUE(f.isVisible());
    // Open, but the focus is elsewhere: Escape closes the window as always.
    QTest::keyClick(&f, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(find.isVisible());
    f.PrinterPaper->setFocus();
    ASSERT_NE(f.focusWidget(), &find);
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
}

} // namespace
