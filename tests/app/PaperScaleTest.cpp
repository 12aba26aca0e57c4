// The window on a scaled screen (run with QT_SCALE_FACTOR 1, 1.25, 1.5, 1.75, 2,
// 2.5): the paper is as large as fits its place with every dot the same whole
// number of device pixels and every gap too, centred, on the live paper as it
// scrolls, on a page of the history and on the history of a real window wherever
// it is scrolled to; and the window comes back at the same screen pixels.
#include "HistoryToolsFixture.h"
#include "app/window/PaperView.h"
#include "support/PrintedPaper.h"
#include "support/QtHelpers.h"

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// What each scale must give: a dot of `Dot` device pixels and `Gap` for each gap
// pixel, so a paper of Width x Height (20 cells of 5 dots and 7 gap pixels; 176
// dot rows and 177 gap rows). At 100 % and 200 % the paper as it always was.
struct TExpected {
    double Ratio;
    int Dot, Gap, Width, Height;
};
constexpr TExpected kExpected[] = {
    {1.0, 2, 1, 340, 529}, {1.25, 2, 1, 340, 529}, // a dot of 3 would not fit 425 pixels
    {1.5, 3, 1, 440, 705}, {1.75, 3, 2, 580, 882}, {2.0, 4, 2, 680, 1058}, {2.5, 5, 2, 780, 1234},
};

std::optional<TExpected> ExpectedAt(double ratio) {
    for (const TExpected& e : kExpected)
        if (std::abs(e.Ratio - ratio) < 1e-6)
            return e;
    return std::nullopt;
}

// Lines of every glyph, 20 to a line.
std::vector<std::uint8_t> AllGlyphs(int lines) {
    std::vector<std::uint8_t> bytes;
    for (int line = 0; line < lines; ++line) {
        bytes.insert(bytes.end(), {27, 0xF7});
        for (int i = 0; i < 20; ++i)
            bytes.push_back(static_cast<std::uint8_t>(0x20 + (line * 20 + i) % 64));
        bytes.push_back(10);
    }
    return bytes;
}

bool Black(QRgb p) {
    return (p & 0xFFFFFF) == 0;
}
bool White(QRgb p) {
    return (p & 0xFFFFFF) == 0xFFFFFF;
}

// The runs of black pixels along rows and along columns that white bounds on
// both sides (the dots on the paper): their lengths, how often each comes, and
// where each run across and down starts.
struct TRuns {
    std::map<int, int> Across, Down;
    std::map<int, int> StartsAcross, StartsDown; // x (or y) of a run's start: how many
    std::string Text() const {
        std::ostringstream out;
        out << "across:";
        for (const auto& [length, count] : Across)
            out << ' ' << length << 'x' << count;
        out << "; down:";
        for (const auto& [length, count] : Down)
            out << ' ' << length << 'x' << count;
        return out.str();
    }
};

TRuns MeasureRuns(const QImage& image) {
    TRuns runs;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const auto at = [&](int x, int y) { return rgb.pixel(x, y); };
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 1; x < rgb.width(); ++x) {
            if (!Black(at(x, y)) || !White(at(x - 1, y)))
                continue;
            int end = x;
            while (end < rgb.width() && Black(at(end, y)))
                ++end;
            if (end < rgb.width() && White(at(end, y))) {
                ++runs.Across[end - x];
                ++runs.StartsAcross[x];
            }
            x = end;
        }
    for (int x = 0; x < rgb.width(); ++x)
        for (int y = 1; y < rgb.height(); ++y) {
            if (!Black(at(x, y)) || !White(at(x, y - 1)))
                continue;
            int end = y;
            while (end < rgb.height() && Black(at(x, end)))
                ++end;
            if (end < rgb.height() && White(at(x, end))) {
                ++runs.Down[end - y];
                ++runs.StartsDown[y];
            }
            y = end;
        }
    return runs;
}

// The paper in a grab of its view: the smallest rectangle that holds every
// pixel that is white or black (the rest of the place is the window's colour).
QRect PaperIn(const QImage& grab) {
    int left = grab.width(), right = -1, top = grab.height(), bottom = -1;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x)
            if (White(grab.pixel(x, y)) || Black(grab.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The view's own pixels at the screen's scale, without the overlays over it (the
// history's position bar).
QImage DevicePixels(QWidget& view) {
    for (QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->hide();
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Every dot `dot` device pixels across and down, and at least `least` of them.
void ExpectDotsOf(const TRuns& runs, int dot, int least, const std::string& what) {
    ASSERT_EQ(runs.Across.size(), 1u) << what << ": " << runs.Text();
    ASSERT_EQ(runs.Down.size(), 1u) << what << ": " << runs.Text();
    EXPECT_EQ(runs.Across.begin()->first, dot) << what << ": " << runs.Text();
    EXPECT_EQ(runs.Down.begin()->first, dot) << what << ": " << runs.Text();
    EXPECT_GE(runs.Across.begin()->second, least) << what << ": " << runs.Text();
}

class PaperOnAScaledScreen : public ::testing::Test {
  protected:
    PaperOnAScaledScreen() {
        window.setFixedSize(342, 582);
        view = new TPaperView(printed.Paper, &window);
        view->setGeometry(1, 34, 340, 529);
        printed.Paper.SetObserver(view);
        window.show();
    }
    ~PaperOnAScaledScreen() override { printed.Paper.SetObserver(nullptr); }

    TExpected Expected() const {
        const auto expected = ExpectedAt(view->devicePixelRatioF());
        EXPECT_TRUE(expected) << "no expectation for the scale " << view->devicePixelRatioF();
        return expected.value_or(kExpected[0]);
    }

    // The paper's size and place, and every dot and every gap on the grid of
    // the live paper: a dot row starts below the first gap row, and each dot of a
    // cell a pitch after the one before it.
    void ExpectEvenPaper(const std::string& what) {
        const TExpected e = Expected();
        const QImage grab = DevicePixels(*view);
        const qreal ratio = view->devicePixelRatioF();
        // The view keeps its place in the window, in device pixels as well.
        EXPECT_NEAR(grab.width(), 340 * ratio, 1.0) << what;
        EXPECT_NEAR(grab.height(), 529 * ratio, 1.0) << what;
        const QRect paper = PaperIn(grab);
        EXPECT_EQ(paper.width(), e.Width) << what;
        EXPECT_EQ(paper.height(), e.Height) << what;
        EXPECT_EQ(paper.left(), (grab.width() - e.Width) / 2) << what << ": centred across";
        EXPECT_EQ(paper.top(), (grab.height() - e.Height) / 2) << what << ": centred down";
        const TRuns runs = MeasureRuns(grab.copy(paper));
        ExpectDotsOf(runs, e.Dot, 500, what);
        const int pitch = e.Dot + e.Gap, cell = 5 * e.Dot + 7 * e.Gap;
        for (const auto& [x, n] : runs.StartsAcross)
            ASSERT_TRUE(x % cell % pitch == 0 && x % cell / pitch < 5)
                << what << ": a dot starts at x " << x << " of the paper, off the grid";
        for (const auto& [y, n] : runs.StartsDown)
            ASSERT_EQ((y - e.Gap) % pitch, 0)
                << what << ": a dot starts at y " << y << " of the paper, off the grid";
        // The same in the window, where the view begins between two device pixels
        // at some scales (x 1 is 1.5 device pixels at 150 %).
        const QImage inWindow = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect there = PaperIn(inWindow);
        EXPECT_EQ(there.size(), paper.size()) << what << " in the window";
        ExpectDotsOf(MeasureRuns(inWindow.copy(there)), e.Dot, 500, what + " in the window");
    }

    TPrintedPaper printed;
    QWidget window;
    TPaperView* view = nullptr;
};

} // namespace

TEST_F(PaperOnAScaledScreen, EveryDotAndGapIsTheSameSizeAsTheLiveLinesScroll) {
    std::printf("note: the screen scales by %g\n", view->devicePixelRatioF());
    printed.Feed(AllGlyphs(30));
    view->CatchUp();
    ASSERT_TRUE(PumpUntil([&] { return !MeasureRuns(view->grab().toImage()).Across.empty(); }));
    ExpectEvenPaper("after 30 lines");
    // Line by line, as a calculator prints: the view scrolls what it showed.
    for (int line = 0; line < 7; ++line) {
        printed.Feed(AllGlyphs(1));
        view->CatchUp();
        PumpFor(20);
    }
    ExpectEvenPaper("after 7 more lines, one at a time");
}

TEST_F(PaperOnAScaledScreen, EveryDotAndGapIsTheSameSizeOnAPageOfTheHistory) {
    TPrintedPaper page(AllGlyphs(25));
    std::vector<TPixel> rows;
    for (int y = 0; y < page.Paper.Height(); ++y)
        rows.insert(rows.end(), page.Paper.Row(y), page.Paper.Row(y) + page.Paper.Width());
    view->ShowRows(rows.data());
    PumpFor(50);
    ExpectEvenPaper("a page of the history");
    view->ShowRows(nullptr);
}

// A page of the history need not have its dot rows where the live paper has
// them: it starts at any row, and sheets of different heights meet in it. Told
// where they lie, the view draws every dot evenly all the same.
TEST_F(PaperOnAScaledScreen, EveryDotIsTheSameSizeOnAPageWhoseSheetsLieDifferently) {
    TPrintedPaper page(AllGlyphs(25));
    const int w = page.Paper.Width(), h = page.Paper.Height();
    struct TCase {
        const char* Name;
        int UpperShift, LowerShift; // the page's rows are the paper's moved down by these
        std::vector<TRowPhase> Phases;
    };
    // The paper's dot rows begin at rows 1, 4, …: moved down by s, at 1 + s.
    const TCase cases[] = {
        {"moved down a row", 1, 1, {{0, 2}}},
        {"moved down two rows", 2, 2, {{0, 0}}},
        {"two sheets, each its own way", 2, 1, {{0, 0}, {264, 2}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A white band (a tear) where the sheets meet, from a dot row's top of the
        // upper one to a dot row's top of the lower one, so that it cuts no dot.
        const auto dotTopFrom = [](int y, int shift) {
            while ((y - 1 - shift) % 3 != 0)
                ++y;
            return y;
        };
        const int bandTop = dotTopFrom(250, c.UpperShift), bandEnd = dotTopFrom(270, c.LowerShift);
        std::vector<TPixel> rows(static_cast<std::size_t>(w) * h, kWhite);
        for (int y = 0; y < h; ++y) {
            if (y >= bandTop && y < bandEnd)
                continue;
            const int from = y - (y < 264 ? c.UpperShift : c.LowerShift);
            if (from >= 0)
                std::copy(page.Paper.Row(from), page.Paper.Row(from) + w,
                          rows.begin() + static_cast<std::ptrdiff_t>(y) * w);
        }
        view->ShowRows(rows.data(), c.Phases);
        PumpFor(50);
        const QImage grab = DevicePixels(*view);
        ExpectDotsOf(MeasureRuns(grab.copy(PaperIn(grab))), Expected().Dot, 500, c.Name);
    }
    view->ShowRows(nullptr);
}

// A press on the paper picks the row drawn under the pointer, wherever the scale
// of the screen has put the paper in its place.
TEST_F(PaperOnAScaledScreen, APressPicksTheRowUnderThePointer) {
    std::vector<int> pressed;
    view->OnPress = [&](int y) { pressed.push_back(y); };
    const qreal ratio = view->devicePixelRatioF();
    const TExpected e = Expected();
    const int top = (static_cast<int>(std::lround(529 * ratio)) - e.Height) / 2;
    // Row 0 is a gap row; after it each dot row is a dot's two rows and a gap.
    const auto rowTop = [&](int row) {
        if (row == 0)
            return 0;
        const int inDot = (row - 1) % 3;
        return e.Gap + (row - 1) / 3 * (e.Dot + e.Gap) +
               (inDot == 0   ? 0
                : inDot == 1 ? (e.Dot + 1) / 2
                             : e.Dot);
    };
    for (const int row : {0, 100, 264, 528}) {
        const int high = (row == 528 ? e.Height : rowTop(row + 1)) - rowTop(row);
        const qreal y = (top + rowTop(row) + 0.5 * high) / ratio;
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, static_cast<int>(y)));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(100, static_cast<int>(y)));
        ASSERT_FALSE(pressed.empty());
        // Coordinates reach the view in whole logical pixels: within one of them,
        // which is at most a dot row.
        EXPECT_NEAR(pressed.back(), row, 3) << "row " << row;
    }
}

// The real window's history, scrolled to any row across sheets of different
// heights (a sheet of a few lines is the paper's 529 rows, no whole number of dot
// rows): every dot on it the same size.
class PaperOfTheHistoryOnAScaledScreen : public HistoryToolsTest {};

TEST_F(PaperOfTheHistoryOnAScaledScreen, EveryDotIsTheSameSizeWhereverItIsScrolledTo) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 40));
    f.Core().Clear();
    Feed(Lines(40, 3)); // a short sheet, the paper's height
    f.Core().Clear();
    Feed(Lines(43, 40));
    THistory& history = f.Scrollback()->History();
    ASSERT_TRUE(PumpUntil([&] {
        f.Scrollback()->Poll();
        return !history.Loading() && history.Index().SheetCount() == 3;
    }));
    const auto expected = ExpectedAt(f.PrinterPaper->devicePixelRatioF());
    ASSERT_TRUE(expected) << "no expectation for the scale " << f.PrinterPaper->devicePixelRatioF();
    const THistoryIndex& index = history.Index();
    ASSERT_EQ(index.Sheet(1).Rows() % 3, 529 % 3) << "the short sheet is the paper's height";
    // Pages that show where the sheets meet, from rows one apart.
    for (const std::int64_t top :
         {index.Sheet(1).Row - 300, index.Sheet(1).Row - 299, index.Sheet(1).Row - 298,
          index.Sheet(2).Row - 301, index.Sheet(2).Row - 100}) {
        f.Scrollback()->ShowFrom(top);
        PumpFor(50);
        ASSERT_TRUE(f.PrinterPaper->ShowingRows());
        const QImage grab = DevicePixels(*f.PrinterPaper);
        ExpectDotsOf(MeasureRuns(grab.copy(PaperIn(grab))), expected->Dot, 200,
                     "the history from row " + std::to_string(top));
    }
}

// The settings keep the window's place in the screen's pixels: read at any scale,
// the window is there, and written back unchanged when it was not moved (though
// Qt places it to the nearest logical pixel only); moved, it is saved where it is.
class WindowOnAScaledScreen : public HistoryToolsTest {};

TEST_F(WindowOnAScaledScreen, ComesBackAtTheSameScreenPixels) {
    std::ofstream(settings) << "[Interface]\nPort=/dev/lumetra-none\n[Printer]\nLeft=58\nTop=41\n";
    TPrinterForm& f = Open();
    const qreal ratio = f.devicePixelRatioF();
    ASSERT_TRUE(ExpectedAt(ratio)) << "no expectation for the scale " << ratio;
    // The frame's corner in logical pixels, within half a logical pixel of the place.
    EXPECT_NEAR(f.x() * ratio, 58, ratio / 2 + 1e-9);
    EXPECT_NEAR(f.y() * ratio, 41, ratio / 2 + 1e-9);
    form.reset();
    const auto text = [&] {
        std::ifstream in(settings);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_NE(text().find("Left=58\nTop=41\n"), std::string::npos) << text();
    // Moved by the user: saved at the screen pixels it is at now.
    TPrinterForm& moved = Open();
    moved.move(30, 20);
    ASSERT_TRUE(PumpUntil([&] { return moved.pos() == QPoint(30, 20); }));
    form.reset();
    const std::string wanted = "Left=" + std::to_string(std::lround(30 * ratio)) +
                               "\nTop=" + std::to_string(std::lround(20 * ratio)) + "\n";
    EXPECT_NE(text().find(wanted), std::string::npos) << text();
}
