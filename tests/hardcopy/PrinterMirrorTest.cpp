#include "hardcopy/PrinterMirror.h"
#include "engine/PrintStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumetra;

namespace {

// Records what the mirror asks of a printer.
struct TRecordingDevice : TPrinterDevice {
    struct Draw {
        int X, Y, Width, Height;
        TRect Strip;
    };
    bool Open = true;
    int Page = 1;
    int Height = 700;
    int X = 600, Y = 600;
    std::vector<std::pair<int, Draw>> Draws; // page, rectangle
    bool Printing() const override { return Open; }
    int PageHeight() const override { return Height; }
    int DpiX() const override { return X; }
    int DpiY() const override { return Y; }
    void NewPage() override { ++Page; }
    void DrawStrip(const TGlyphSheet&, const TRect& strip, int x, int y, int w, int h) override {
        Draws.push_back({Page, {x, y, w, h, strip}});
    }
};

constexpr int ESC = 27, LF = 10, H = 51;

class PrinterMirrorTest : public ::testing::Test {
  protected:
    PrinterMirrorTest() {
        stream.SetHardCopy(&mirror);
        stream.ResetStream();
        paper.ClearPaper();
    }
    void Feed(const std::vector<int>& bytes) {
        for (int b : bytes)
            stream.ProcessByte(static_cast<std::uint8_t>(b));
    }
    void Line(int chars = 1) {
        Feed({ESC, 0xF7});
        for (int i = 0; i < chars; ++i)
            Feed({H});
        Feed({LF});
    }
    const TGlyphSheet sheet;
    TPaperStrip paper;
    TPrintStream stream{sheet, paper};
    TRecordingDevice device;
    TPrinterMirror mirror{device};
};

} // namespace

TEST(MulDiv, RoundsHalvesAwayFromZeroWithA64BitIntermediate) {
    struct Case {
        std::int32_t a, b, c, expected;
    };
    const Case cases[] = {
        {17, 600, 125, 82},  // 81.6
        {8, 600, 125, 38},   // 38.4
        {24, 600, 125, 115}, // 115.2
        {32, 600, 125, 154}, // 153.6
        {5, 1, 2, 3},        // 2.5 up
        {-5, 1, 2, -3},      // -2.5 away from zero
        {5, -1, 2, -3},
        {7, 3, 0, -1},                        // no divisor
        {1 << 30, 1 << 20, 1 << 20, 1 << 30}, // the product needs 64 bits
        {1 << 30, 4, 2, -1},                  // the result does not fit
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST_F(PrinterMirrorTest, GeometryAtSeveralResolutions) {
    struct Case {
        int dpiX, dpiY;
        int margin, marginY, cell, lineHeight;
    };
    // One screen pixel is 1/125 inch on every printer.
    const Case cases[] = {
        {300, 300, 19, 19, 41, 58},
        {600, 600, 38, 38, 82, 115},
        {1200, 1200, 77, 77, 163, 230},
        {600, 1200, 38, 77, 82, 230},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpiX) + " x " + std::to_string(c.dpiY));
        device = TRecordingDevice{};
        device.X = c.dpiX;
        device.Y = c.dpiY;
        device.Height = 100000;
        stream.ResetStream();
        mirror.ResetPen();
        Line(2);
        Line(1);
        ASSERT_EQ(device.Draws.size(), 3u);
        const auto& first = device.Draws[0].second;
        const auto& second = device.Draws[1].second;
        const auto& below = device.Draws[2].second;
        EXPECT_EQ(first.X, c.margin);
        EXPECT_EQ(first.Y, c.marginY); // the first character places the pen at the top margin
        EXPECT_EQ(first.Width, c.cell);
        EXPECT_EQ(first.Height, c.lineHeight);
        EXPECT_EQ(second.X, MulDiv(8 + 17, c.dpiX, 125));
        EXPECT_EQ(second.Y, first.Y); // a line shares one y
        EXPECT_EQ(below.Y, c.marginY + c.lineHeight);
        EXPECT_EQ(first.Strip, TGlyphSheet::CellStrip(H, 24)); // from the sheet, not the paper
        EXPECT_EQ(mirror.PrinterDpiX(), c.dpiX);
        EXPECT_EQ(mirror.PrinterDpiY(), c.dpiY);
    }
}

TEST_F(PrinterMirrorTest, TheDefaultLineHeightIsSixteenDots) {
    Feed({H, LF, H});
    ASSERT_EQ(device.Draws.size(), 2u);
    EXPECT_EQ(device.Draws[0].second.Height, 230); // 48 pixels
    EXPECT_EQ(device.Draws[1].second.Y, 38 + 230);
}

TEST_F(PrinterMirrorTest, PageBreaksAtTheGuardLine) {
    // Page height 700 at 600 dpi: the guard line is 700 - 154 = 546.
    for (int i = 0; i < 5; ++i)
        Line(); // pens at 38, 153, 268, 383, 498; the fifth line feed goes on to 613
    EXPECT_EQ(mirror.PenY(), 613);
    EXPECT_EQ(device.Page, 1);
    Line(); // its character finds the pen past the guard: a new page, at the top margin
    EXPECT_EQ(device.Page, 2);
    EXPECT_EQ(device.Draws.back().first, 2);
    EXPECT_EQ(device.Draws.back().second.Y, 38);
    EXPECT_EQ(mirror.PenY(), 38 + 115);
}

TEST_F(PrinterMirrorTest, ALineFeedThatFindsThePenPastTheGuardStartsAPageWithoutAdvancing) {
    for (int i = 0; i < 5; ++i)
        Line();
    ASSERT_EQ(mirror.PenY(), 613);
    Feed({LF});
    EXPECT_EQ(device.Page, 2);
    EXPECT_EQ(mirror.PenY(), 38);
    // Exactly on the guard line counts as past it, for a character and for a line feed.
    mirror.PlacePen(546);
    Feed({H});
    EXPECT_EQ(device.Page, 3);
    EXPECT_EQ(mirror.PenY(), 38);
    mirror.PlacePen(546);
    Feed({LF});
    EXPECT_EQ(device.Page, 4);
    EXPECT_EQ(mirror.PenY(), 38);
}

TEST_F(PrinterMirrorTest, AdvAdvancesEightDotsWhileADocumentIsOpen) {
    Feed({ESC, 0xF2, H}); // a 3-dot line; Adv ignores it
    stream.AdvanceLine();
    EXPECT_EQ(mirror.PenY(), 38 + 115);
    EXPECT_EQ(stream.State().LineDots, 3);

    device.Open = false;
    stream.AdvanceLine();
    EXPECT_EQ(mirror.PenY(), 38 + 115);
    EXPECT_EQ(mirror.PrinterDpiY(), 1);
}

TEST_F(PrinterMirrorTest, NothingReachesAPrinterWithNoDocument) {
    device.Open = false;
    Line(3);
    stream.AdvanceLine();
    EXPECT_TRUE(device.Draws.empty());
    EXPECT_EQ(device.Page, 1);
    EXPECT_EQ(mirror.PenY(), 0);
    EXPECT_EQ(mirror.PrinterDpiX(), 1);
}

TEST_F(PrinterMirrorTest, ControlBytesRunThePageCheckButDrawNothing) {
    mirror.PlacePen(600); // past the guard
    Feed({5});
    EXPECT_EQ(device.Page, 2);
    EXPECT_TRUE(device.Draws.empty());
    Feed({H});
    EXPECT_EQ(device.Draws.back().second.X, MulDiv(8 + 17, 600, 125));
}
