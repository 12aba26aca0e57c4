// Selecting lines by dragging over the paper (offscreen): whole lines, either
// way, live or scrolled back; Ctrl+C copies exactly their text and pixels; the
// selection shows on the paper; a click keeps it, a new drag replaces it, a
// double-click clears it with the paper.
#include "HistoryToolsFixture.h"
#include "app/history/LineSelection.h"
#include "journal/HistoryFixture.h"
#include "qtimage/PaperImage.h"

#include <QApplication>
#include <QClipboard>

using namespace lumetra;
using namespace lumetra::test;

namespace {

using SelectionTest = HistoryToolsTest;

std::string LinesText(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "LINE " + std::to_string(i) + "\n";
    return text;
}

void Drag(QWidget* paper, int fromY, int toY) {
    QTest::mousePress(paper, Qt::LeftButton, {}, QPoint(100, fromY));
    QTest::mouseMove(paper, QPoint(120, (fromY + toY) / 2));
    QTest::mouseMove(paper, QPoint(120, toY));
    QTest::mouseRelease(paper, Qt::LeftButton, {}, QPoint(120, toY));
}

TEST_F(SelectionTest, CtrlCCopiesTheDraggedLinesTextAndPixels) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 300)); // LINE n is on history rows [24 n, 24 n + 24)
    THistory& history = f.Scrollback()->History();
    const struct {
        const char* Name;
        std::function<void()> Place;
        int FromY, ToY;  // view rows
        int First, Last; // LINE numbers
    } cases[] = {
        {"down, at the top", [&] { QTest::keyClick(&f, Qt::Key_Home); }, 30, 100, 1, 4},
        {"up, at the top", [&] { QTest::keyClick(&f, Qt::Key_Home); }, 100, 30, 1, 4},
        {"a page on", [&] { QTest::keyClick(&f, Qt::Key_PageDown); }, 5, 520, 21, 42},
        // The live paper's top row is the last of LINE 277 (history row 6671).
        {"live", [&] { QTest::keyClick(&f, Qt::Key_End); }, 1, 24, 278, 278},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Place();
        Drag(f.PrinterPaper, c.FromY, c.ToY);
        QTest::keyClick(&f, Qt::Key_C, Qt::ControlModifier);
        QClipboard& clipboard = *QApplication::clipboard();
        EXPECT_EQ(clipboard.text().toStdString(), LinesText(c.First, c.Last));
        const int rows = 24 * (c.Last - c.First + 1);
        std::vector<TPixel> expected(static_cast<std::size_t>(kPaperWidth) * rows);
        history.Render(24 * c.First, rows, expected.data());
        EXPECT_EQ(clipboard.image().convertToFormat(QImage::Format_RGB32),
                  RowsToImage(expected.data(), rows).convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(Message(), "Copied " + std::to_string(c.Last - c.First + 1) + " line" +
                                 (c.Last == c.First ? "" : "s"));
    }
}

TEST_F(SelectionTest, TheSelectionShowsAndOnlyADoubleClickClearsIt) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 300));
    QTest::keyClick(&f, Qt::Key_Home);
    const QImage plain = OwnPixels(*f.PrinterPaper);
    Drag(f.PrinterPaper, 50, 75); // LINE 2 and 3: rows 48 .. 95
    f.PrinterPaper->repaint();
    const QImage marked = OwnPixels(*f.PrinterPaper);
    for (int y = 0; y < kPaperHeight; ++y) {
        const bool selected = y >= 48 && y < 96;
        bool differs = false;
        for (int x = 0; x < kPaperWidth && !differs; ++x)
            differs = plain.pixel(x, y) != marked.pixel(x, y);
        ASSERT_EQ(differs, selected) << "row " << y;
    }
    // A click, a scroll and a click elsewhere keep it.
    QTest::mouseClick(f.PrinterPaper, Qt::LeftButton, {}, QPoint(100, 300));
    QTest::keyClick(&f, Qt::Key_Down);
    QTest::keyClick(&f, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), LinesText(2, 3));
    // A new drag replaces it (the view is a line down now).
    Drag(f.PrinterPaper, 10, 30);
    QTest::keyClick(&f, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), LinesText(1, 2));
    // A double-click clears the paper and the selection: Ctrl+C copies the view.
    QTest::mouseDClick(f.PrinterPaper, Qt::LeftButton, {}, QPoint(100, 100));
    Feed(Lines(300, 3));
    QTest::keyClick(&f, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), LinesText(300, 302));
}

// A selection is kept by where its lines are in the journal: once the oldest
// segments have gone with its lines it selects nothing, not the lines that are
// the oldest now.
TEST(LineSelectionRows, LinesThatHaveGoneAreNotSelected) {
    const TGlyphSheet glyphs;
    TJournalOptions o;
    o.Folder = Scratch("selection-rotated");
    o.SegmentBytes = 8 * 1024;
    o.LimitBytes = 32 * 1024;
    TLive live(glyphs, o);
    const auto feed = [&](int from, int count) {
        for (const std::uint8_t b : Lines(from, count))
            live.Apply({TEvent::Byte, b});
    };
    feed(0, 100);
    live.History->WaitLoaded();
    live.History->Poll();
    const THistoryIndex& index = live.History->Index();
    // LINE n is index line n + 1 (the sheet's start is line 0).
    TLineSelection selection;
    selection.Begin(index, index.LineBottomRow(3) - 1);
    selection.Extend(index, index.LineBottomRow(5) - 1);
    const auto before = selection.Rows(index);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->Bottom, index.LineBottomRow(5));
    const TJournalPos selected = index.Line(5).Resume;

    feed(100, 20000); // far past the limit: the first segments go
    live.History->Journal()->Flush();
    live.History->Poll();
    ASSERT_GT(index.Line(0).Resume, selected) << "the selected lines are still there";
    EXPECT_FALSE(selection.Rows(index)) << "other lines are selected";
}

} // namespace
