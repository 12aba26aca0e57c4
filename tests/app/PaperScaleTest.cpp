// The paper's dots on a scaled screen: at whatever factor the screen scales the
// window (run with QT_SCALE_FACTOR 1, 1.25, 1.5, 1.75, 2), every dot of the paper
// is as many device pixels wide and high as every other, on the live paper as it
// scrolls and on a page of the history alike.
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
#include <sstream>
#include <string>

using namespace lumetra;
using namespace lumetra::test;

namespace {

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

// The lengths of the runs of black pixels along rows and along columns that
// white bounds on both sides (the dots on the paper), with how often each comes.
struct TRuns {
    std::map<int, int> Across, Down;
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
            if (end < rgb.width() && White(at(end, y)))
                ++runs.Across[end - x];
            x = end;
        }
    for (int x = 0; x < rgb.width(); ++x)
        for (int y = 1; y < rgb.height(); ++y) {
            if (!Black(at(x, y)) || !White(at(x, y - 1)))
                continue;
            int end = y;
            while (end < rgb.height() && Black(at(x, end)))
                ++end;
            if (end < rgb.height() && White(at(x, end)))
                ++runs.Down[end - y];
            y = end;
        }
    return runs;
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

    // A dot is 2 x 2 paper pixels: at the scale of the screen, each of them
    // becomes the same whole number of device pixels, the most that fit.
    int ExpectedDot() const {
        const qreal ratio = view->devicePixelRatioF();
        return 2 * std::max(1, static_cast<int>(std::floor(ratio + 1e-6)));
    }
    void ExpectEvenDots(const char* what) {
        const QImage grab = view->grab().toImage();
        const qreal ratio = view->devicePixelRatioF();
        // The view keeps its place in the window, in device pixels as well.
        EXPECT_NEAR(grab.width(), 340 * ratio, 1.0) << what;
        EXPECT_NEAR(grab.height(), 529 * ratio, 1.0) << what;
        const TRuns runs = MeasureRuns(grab);
        ASSERT_EQ(runs.Across.size(), 1u) << what << " at " << ratio << ": " << runs.Text();
        ASSERT_EQ(runs.Down.size(), 1u) << what << " at " << ratio << ": " << runs.Text();
        EXPECT_EQ(runs.Across.begin()->first, ExpectedDot()) << what << ": " << runs.Text();
        EXPECT_EQ(runs.Down.begin()->first, ExpectedDot()) << what << ": " << runs.Text();
        EXPECT_GT(runs.Across.begin()->second, 500) << what << ": " << runs.Text();
    }

    TPrintedPaper printed;
    QWidget window;
    TPaperView* view = nullptr;
};

} // namespace

TEST_F(PaperOnAScaledScreen, EveryDotIsTheSameSizeAsTheLiveLinesScroll) {
    std::printf("note: the screen scales by %g\n", view->devicePixelRatioF());
    printed.Feed(AllGlyphs(30));
    view->CatchUp();
    ASSERT_TRUE(PumpUntil([&] { return !MeasureRuns(view->grab().toImage()).Across.empty(); }));
    ExpectEvenDots("after 30 lines");
    // Line by line, as a calculator prints: the view scrolls what it showed.
    for (int line = 0; line < 7; ++line) {
        printed.Feed(AllGlyphs(1));
        view->CatchUp();
        PumpFor(20);
    }
    ExpectEvenDots("after 7 more lines, one at a time");
}

TEST_F(PaperOnAScaledScreen, EveryDotIsTheSameSizeOnAPageOfTheHistory) {
    TPrintedPaper page(AllGlyphs(25));
    std::vector<TPixel> rows;
    for (int y = 0; y < page.Paper.Height(); ++y)
        rows.insert(rows.end(), page.Paper.Row(y), page.Paper.Row(y) + page.Paper.Width());
    view->ShowRows(rows.data());
    PumpFor(50);
    ExpectEvenDots("a page of the history");
    view->ShowRows(nullptr);
}

// A press on the paper picks the row drawn under the pointer, wherever the scale
// of the screen has put the paper in its place.
TEST_F(PaperOnAScaledScreen, APressPicksTheRowUnderThePointer) {
    std::vector<int> pressed;
    view->OnPress = [&](int y) { pressed.push_back(y); };
    const qreal ratio = view->devicePixelRatioF();
    const int scale = ExpectedDot() / 2;
    // The paper's top in device pixels, centred as it is drawn.
    const int top = (static_cast<int>(std::lround(529 * ratio)) - 529 * scale) / 2;
    for (const int row : {0, 100, 264, 528}) {
        const qreal y = (top + row * scale + 0.5 * scale) / ratio;
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, static_cast<int>(y)));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(100, static_cast<int>(y)));
        ASSERT_FALSE(pressed.empty());
        // Coordinates reach the view in whole logical pixels: within one of them.
        EXPECT_NEAR(pressed.back(), row, std::ceil(ratio / scale)) << "row " << row;
    }
}
