// Moving through the history in the real window (offscreen): pages end on whole
// lines whatever the line heights, over tears; Ctrl+G goes to a line, a sheet or
// a time, and says so when there is no such place.
#include "HistoryToolsFixture.h"
#include "app/export/PaperExport.h"
#include "app/history/GoToBar.h"
#include "app/history/PositionIndicator.h"
#include "printout/HistoryImage.h"
#include "support/PdfPages.h"

#include <QClipboard>
#include <QProcess>

#include <set>

using namespace lumetra;
using namespace lumetra::test;

namespace {

using HistoryMovesTest = HistoryToolsTest;

// Lines of every height, 1 to 8 dots, in runs.
std::vector<std::uint8_t> MixedLines(int from, int count) {
    std::vector<std::uint8_t> bytes;
    for (int i = from; i < from + count; i += 7) {
        const auto part = Lines(i, std::min(7, from + count - i), 1 + (i / 7) % 8);
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// Every row where a line's band begins or a sheet starts.
std::set<std::int64_t> Edges(const THistoryIndex& index) {
    std::set<std::int64_t> edges;
    for (std::size_t i = 0; i < index.LineCount(); ++i)
        edges.insert(index.LineBottomRow(i));
    for (std::size_t k = 0; k < index.SheetCount(); ++k)
        edges.insert(index.Sheet(k).Row);
    return edges;
}

// The tear marks of a picture of the paper (a page of a PDF or the history
// strip), top to bottom, as stacks: how many tears lie one on the other in
// each. A tear is a run of rows mostly grey (the gap between its teeth); tears
// in one stack are closer than a tear's height.
std::vector<int> TearStacks(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    std::vector<int> count(static_cast<std::size_t>(grey.height()));
    int most = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            count[static_cast<std::size_t>(y)] += row[x] >= 150 && row[x] <= 235;
        most = std::max(most, count[static_cast<std::size_t>(y)]);
    }
    std::vector<int> stacks;
    int lastEnd = -1000000, lastHeight = 0;
    for (int y = 0; y < grey.height();) {
        if (most == 0 || count[static_cast<std::size_t>(y)] * 2 < most) {
            ++y;
            continue;
        }
        const int top = y;
        while (y < grey.height() && count[static_cast<std::size_t>(y)] * 2 >= most)
            ++y;
        if (top - lastEnd < std::max(lastHeight, y - top))
            ++stacks.back();
        else
            stacks.push_back(1);
        lastEnd = y;
        lastHeight = y - top;
    }
    return stacks;
}

// Starts with nothing printed are tear marks in the window, as in the history's
// PDF, never blank screens: Page Up, Home, "sheet N" and find always show
// printed lines, and the sheets are numbered without them. Nothing is lost from
// the journal: each start is still a sheet of the index.
TEST_F(HistoryMovesTest, StartsWithNothingPrintedAreTearMarksAndNeverABlankScreen) {
    const auto session = [&](int from) {
        Open();
        if (from >= 0)
            Feed(Lines(from, 8));
        form.reset();
    };
    session(0);
    for (int i = 0; i < 4; ++i)
        session(-1);
    session(100);
    for (int i = 0; i < 3; ++i)
        session(-1);
    TPrinterForm& f = Open();
    Feed(Lines(200, 8));
    TScrollback& s = *f.Scrollback();
    THistory& history = s.History();
    const THistoryIndex& index = history.Index();
    ASSERT_TRUE(PumpUntil([&] {
        s.Poll();
        return !history.Loading() && index.SheetCount() == 10;
    }));
    // What a screen shows: printed dots somewhere, and the status's sheet.
    const auto printed = [&] {
        const std::vector<TPixel>& rows = s.ViewRows();
        return !s.Live() && std::any_of(rows.begin(), rows.end(), [](TPixel p) { return p < 100; });
    };
    const auto status = [&] { return f.HistoryStatus->toolTip().toStdString(); };

    // Page Up from the live paper to the top: every screen shows lines.
    int pages = 0;
    do {
        QTest::keyClick(&f, Qt::Key_PageUp);
        EXPECT_TRUE(printed()) << "page " << pages << " at row " << s.TopRow() << ": " << status();
    } while (s.TopRow() > 0 && ++pages < 100);
    EXPECT_LT(pages, 4); // 24 lines and two stacks of tears: a few pages
    QTest::keyClick(&f, Qt::Key_End);
    QTest::keyClick(&f, Qt::Key_Home);
    EXPECT_TRUE(printed());
    EXPECT_NE(status().find("sheet 1 of 3"), std::string::npos) << status();

    // A view that ends in a stack of tears names the printed sheet above it, and
    // that is the sheet Ctrl+Shift+C copies.
    s.ShowFrom(index.Sheet(3).Row - kPaperHeight);
    EXPECT_TRUE(printed());
    EXPECT_NE(status().find("sheet 1 of 3"), std::string::npos) << status();
    QTest::keyClick(f.PrinterPaper, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              SheetText(index, *history.Source(), 0));
    EXPECT_EQ(Message(), "Copied 8 lines");

    // "sheet N" counts the printed sheets.
    TGoToBar& go = *f.GoToBar();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(go.Go(QStringLiteral("sheet %1").arg(n)));
        EXPECT_TRUE(printed());
        EXPECT_NE(status().find("sheet " + std::to_string(n) + " of 3"), std::string::npos)
            << status();
    }
    EXPECT_FALSE(go.Go(QStringLiteral("sheet 4")));
    EXPECT_NE(Message().find("sheets 1 to 3"), std::string::npos) << Message();

    // Every hit of find is on a screen with lines.
    QTest::keyClick(&f, Qt::Key_End);
    Find("LINE");
    for (int hit = 0; hit < 24; ++hit) {
        QTest::keyClick(&f, Qt::Key_F3);
        EXPECT_TRUE(printed()) << "hit " << hit << ": " << status();
    }

    // The window's strip and the history's PDF have the same tear marks: five
    // stacked between the first two sheets, four before the live one.
    const QImage strip = HistoryImage(index, *history.Source(), f.Core().Glyphs(), 0, index.Rows());
    EXPECT_EQ(TearStacks(strip), (std::vector<int>{5, 4}));
#ifdef _WIN32
    return; // the PDF's pages are read with poppler's pdftoppm, which the Linux run has
#endif
    QProcess probe;
    probe.start("pdftoppm", {"-v"});
    ASSERT_TRUE(probe.waitForFinished(60000)) << "pdftoppm (poppler-utils) is not installed";
    const QString pdf = QString::fromStdString((dir / "history.pdf").string());
    ASSERT_TRUE(f.Export().Save(TSaveKind::HistoryPdf, pdf));
    std::vector<int> onPaper;
    // A paper pixel is 1/96 inch on the printer: two rows of the picture at 192.
    for (const QImage& page : PdfPages(pdf, 192)) {
        const std::vector<int> stacks = TearStacks(page);
        onPaper.insert(onPaper.end(), stacks.begin(), stacks.end());
    }
    EXPECT_EQ(onPaper, TearStacks(strip));
}

TEST_F(HistoryMovesTest, PagesEndOnWholeLinesAndSkipNothingOverHeightsAndTears) {
    TPrinterForm& f = Open();
    Feed(MixedLines(0, 3000));
    f.Core().Clear();
    Feed(MixedLines(3000, 40)); // a short sheet
    f.Core().Clear();
    Feed(MixedLines(3040, 3000));
    TScrollback& s = *f.Scrollback();
    const std::set<std::int64_t> edges = Edges(s.History().Index());
    ASSERT_GT(s.History().Rows(), 100 * kPaperHeight);
    for (const Qt::Key key : {Qt::Key_PageUp, Qt::Key_PageDown}) {
        SCOPED_TRACE(key == Qt::Key_PageUp ? "Page Up" : "Page Down");
        std::int64_t before = s.Live() ? s.History().Rows() - kPaperHeight : s.TopRow();
        for (int page = 1; page <= 100 && (key == Qt::Key_PageUp || !s.Live()); ++page) {
            QTest::keyClick(&f, key);
            if (s.Live())
                break; // Page Down reached the live paper
            const std::int64_t top = s.TopRow();
            ASSERT_TRUE(edges.count(top)) << "page " << page << ": a cut line at row " << top;
            // It moved, by at most the paper less the tallest line: nothing is skipped.
            const std::int64_t moved = key == Qt::Key_PageUp ? before - top : top - before;
            ASSERT_GT(moved, 0) << "page " << page;
            ASSERT_LE(moved, kPaperHeight - TScrollback::kLineRows) << "page " << page;
            before = top;
        }
    }
    // Lines one at a time too, from a cut top line.
    QTest::keyClick(&f, Qt::Key_End);
    for (int i = 0; i < 50; ++i) {
        QTest::keyClick(&f, Qt::Key_Up);
        ASSERT_TRUE(edges.count(s.TopRow())) << i;
    }
}

TEST(GoToText, NamesALineASheetOrATime) {
    const QDate today(2026, 12, 24);
    const struct {
        const char* Text;
        std::optional<TGoToTarget::TKind> Kind;
        std::uint64_t Number;
        const char* When;
    } cases[] = {
        {"1234", TGoToTarget::Line, 1234, ""},
        {" 1,234 ", TGoToTarget::Line, 1234, ""},
        {"line 7", TGoToTarget::Line, 7, ""},
        {"sheet 12", TGoToTarget::Sheet, 12, ""},
        {"S3", TGoToTarget::Sheet, 3, ""},
        {"2026-12-23 09:12", TGoToTarget::Time, 0, "2026-12-23 09:12:00"},
        {"2026-12-23T09:12:30", TGoToTarget::Time, 0, "2026-12-23 09:12:30"},
        {"9:05", TGoToTarget::Time, 0, "2026-12-24 09:05:00"},
        {"2026-02-30 10:00", std::nullopt, 0, ""},
        {"25:00", std::nullopt, 0, ""},
        {"sheet", std::nullopt, 0, ""},
        {"-3", std::nullopt, 0, ""},
        {"99999999999999999999999", std::nullopt, 0, ""},
        {"", std::nullopt, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto target = ParseGoTo(QString::fromUtf8(c.Text), today);
        ASSERT_EQ(target.has_value(), c.Kind.has_value());
        if (!target)
            continue;
        EXPECT_EQ(target->Kind, *c.Kind);
        if (*c.Kind == TGoToTarget::Time) {
            EXPECT_EQ(target->When.toString("yyyy-MM-dd HH:mm:ss").toStdString(), c.When);
        } else {
            EXPECT_EQ(target->Number, c.Number);
        }
    }
}

TEST_F(HistoryMovesTest, CtrlGGoesToALineASheetOrATime) {
    TPrinterForm& f = TwoSessions();
    TScrollback& s = *f.Scrollback();
    TGoToBar& go = *f.GoToBar();
    const THistoryIndex& index = s.History().Index();
    ASSERT_EQ(index.SheetCount(), 3u);
    const auto bottomLine = [&] {
        return HitLineText({index.Line(index.LineAtRow(s.TopRow() + kPaperHeight)).Resume, 0, 0});
    };
    const struct {
        QString Text;
        std::function<void()> Check; // null: no such place, the view stays
    } cases[] = {
        {"130", [&] { EXPECT_EQ(bottomLine(), "LINE 129\n"); }},
        {"line 1", [&] { EXPECT_EQ(s.TopRow(), 0); }}, // as far as the view goes
        {"sheet 2", [&] { EXPECT_EQ(s.TopRow(), index.Sheet(1).Row); }},
        {"s1", [&] { EXPECT_EQ(s.TopRow(), 0); }},
        {"sheet 3", [&] { EXPECT_EQ(s.TopRow(), index.Sheet(2).Row); }}, // the newest
        // Times (the first line printed then or later; HistoryTimesTest has more).
        {"1990-01-01 00:00", [&] { EXPECT_EQ(s.TopRow(), 0); }},
        {"2100-01-01 00:00", nullptr},
        {"0", nullptr},
        {"601", nullptr},
        {"sheet 4", nullptr},
        {"sheet 0", nullptr},
        {"banana", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        QTest::keyClick(&f, Qt::Key_Home);
        QTest::keyClick(&f, Qt::Key_Down);
        const std::int64_t before = s.TopRow();
        QTest::keyClick(&f, Qt::Key_G, Qt::ControlModifier);
        ASSERT_TRUE(go.isVisible());
        ASSERT_EQ(f.focusWidget(), &go);
        QTest::keyClicks(&go, c.Text);
        QTest::keyClick(&go, Qt::Key_Return);
        if (c.Check) {
            EXPECT_FALSE(go.isVisible());
            EXPECT_FALSE(s.Live());
            c.Check();
        } else {
            EXPECT_TRUE(go.isVisible()); // to mend the text
            EXPECT_EQ(s.TopRow(), before);
            EXPECT_TRUE(Message().starts_with("Go to: ")) << Message();
            QTest::keyClick(&go, Qt::Key_Escape);
            EXPECT_FALSE(go.isVisible());
            EXPECT_TRUE(f.isVisible());
        }
        go.clear();
    }
}

TEST_F(HistoryMovesTest, ThePositionBarShowsWhereTheViewIsAndDragsIt) {
    TPrinterForm& f = TwoSessions();
    TScrollback& s = *f.Scrollback();
    TPositionIndicator& bar = *f.PositionIndicator();
    const THistoryIndex& index = s.History().Index();
    EXPECT_FALSE(bar.isVisible()); // live
    // Over the paper's right edge, its whole height.
    EXPECT_EQ(bar.parentWidget(), f.PrinterPaper);
    EXPECT_EQ(bar.geometry(), QRect(kPaperWidth - TPositionIndicator::kWidth, 0,
                                    TPositionIndicator::kWidth, kPaperHeight));
    QTest::keyClick(&f, Qt::Key_PageUp);
    ASSERT_TRUE(bar.isVisible());
    const QRect low = bar.Thumb();
    EXPECT_GT(low.top(), kPaperHeight / 2); // near the bottom: the newest
    QTest::keyClick(&f, Qt::Key_Home);
    EXPECT_EQ(bar.Thumb().top(), 0);
    // The status names the line, the sheet and when its session began.
    const QString status = f.HistoryStatus->toolTip();
    const QString started =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(index.Sheet(0).StartedMs))
            .toString("yyyy-MM-dd HH:mm");
    EXPECT_EQ(status, QString("History: line 22 of 600 \u00b7 sheet 1 of 3, %1 \u00b7 End: back to "
                              "live")
                          .arg(started));

    // Dragging the thumb half-way down puts the view in the middle, on a whole line.
    const QPoint grip = bar.Thumb().center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&bar, grip + QPoint(0, (kPaperHeight - bar.Thumb().height()) / 2));
    const std::int64_t middle = s.TopRow();
    EXPECT_NEAR(static_cast<double>(middle) / (s.History().Rows() - kPaperHeight), 0.5, 0.02);
    EXPECT_TRUE(Edges(index).count(middle)) << middle;
    EXPECT_TRUE(f.HistoryStatus->toolTip().contains("sheet 2 of 3"))
        << f.HistoryStatus->toolTip().toStdString();
    // To the bottom: the live paper, and the bar goes.
    QTest::mouseMove(&bar, grip + QPoint(0, kPaperHeight));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, grip + QPoint(0, kPaperHeight));
    EXPECT_TRUE(s.Live());
    EXPECT_FALSE(bar.isVisible());
    // A click on the bar is not a click on the paper: no save dialog comes.
    QTest::keyClick(&f, Qt::Key_Home);
    QTest::mouseClick(&bar, Qt::RightButton, {}, QPoint(3, 100));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A calculator prints at its line pace: each line is a frame of its own, which
// the view shows by moving what is on screen up a line. The bar over the paper
// stays at the right edge through any number of them, live or scrolled back,
// and shows whenever the view is scrolled back.
TEST_F(HistoryMovesTest, ThePositionBarStaysAtTheRightEdgeThroughLinesPrintedAtTheirPace) {
    TPrinterForm& f = TwoSessions();
    TScrollback& s = *f.Scrollback();
    TPositionIndicator& bar = *f.PositionIndicator();
    const QRect edge(kPaperWidth - TPositionIndicator::kWidth, 0, TPositionIndicator::kWidth,
                     kPaperHeight);
    f.PrinterPaper->CatchUp();
    const auto paced = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            Feed(Lines(i, 1));
            f.PrinterPaper->CatchUp(); // the frame this line is shown in
            if (!s.Live())
                s.Poll(); // the scrolled-back view's redraw
        }
    };
    paced(600, 47);
    EXPECT_EQ(bar.geometry(), edge);
    QTest::keyClick(&f, Qt::Key_PageUp);
    ASSERT_FALSE(s.Live());
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.geometry(), edge);
    paced(647, 47);
    EXPECT_FALSE(s.Live());
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.geometry(), edge);
    // Back to live, more lines, and back again.
    QTest::keyClick(&f, Qt::Key_End);
    ASSERT_TRUE(s.Live());
    EXPECT_FALSE(bar.isVisible());
    paced(694, 47);
    QTest::keyClick(&f, Qt::Key_Up);
    ASSERT_FALSE(s.Live());
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.geometry(), edge);
    EXPECT_TRUE(bar.visibleRegion().boundingRect() == QRect(QPoint(0, 0), edge.size()));
}

} // namespace
