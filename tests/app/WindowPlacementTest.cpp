#include "app/window/WindowPlacement.h"

#include <gtest/gtest.h>

using namespace lumetra;

TEST(VisiblePosition, KeepsASeenTitleBarAndMovesAnUnseenOneOntoTheNearestWorkArea) {
    const QSize outer(344, 604);
    const QList<QRect> one = {QRect(0, 0, 1024, 768)};
    // A second screen right of the first, lower and with a task bar on top.
    const QList<QRect> two = {QRect(0, 0, 1024, 768), QRect(1024, 100, 800, 570)};
    struct Case {
        const char* name;
        QPoint wanted;
        // A reference, so the lists must outlive the table; the empty list in the last row is a
        // temporary that brace initialization keeps alive as long as cases.
        const QList<QRect>& areas;
        QPoint expected;
    };
    // A window 344 wide at x = -280 still shows 64 columns and stays; at -281 it shows 63 and
    // moves to 0. For {5000, 300} the bottom limit, 670 - 604 = 66, lies above the work area's
    // top, so the top, 100, wins.
    const Case cases[] = {
        {"inside", {468, 201}, one, {468, 201}},
        {"half the title bar above the top", {468, -10}, one, {468, -10}},
        {"title bar above the top", {468, -11}, one, {468, 0}},
        {"mostly off the left, 64 pixels seen", {-280, 50}, one, {-280, 50}},
        {"off the left", {-281, 50}, one, {0, 50}},
        {"off the right", {40000, 40000}, one, {1024 - 344, 768 - 604}},
        {"below", {100, 760}, one, {100, 768 - 604}},
        {"on the second screen", {1500, 300}, two, {1500, 300}},
        {"above the second screen's work area", {1400, 50}, two, {1400, 100}},
        {"right of the second screen", {5000, 300}, two, {1824 - 344, 100}},
        {"no screens known", {40000, 0}, {}, {40000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VisiblePosition(c.wanted, outer, 20, c.areas), c.expected);
    }
    // A work area smaller than the window: its top-left corner, title bar first.
    EXPECT_EQ(VisiblePosition({0, -70}, QSize(688, 1208), 40, {QRect(0, 0, 640, 512)}),
              QPoint(0, 0));
}

TEST(CentredPosition, CentresByTheWorkAreasSizeTruncatingTowardZero) {
    EXPECT_EQ(CentredPosition({1024, 768}, {344, 604}), QPoint(340, 82));
    EXPECT_EQ(CentredPosition({1023, 767}, {344, 604}), QPoint(339, 81));
    // A window larger than the area is not clamped: (640 - 688) / 2 = -24 hangs over both sides
    // equally.
    EXPECT_EQ(CentredPosition({640, 512}, {688, 1208}), QPoint(-24, -348));
}

// The settings keep the window's corner in the screen's own pixels; Qt places it
// in logical ones, from each screen's top-left corner by that screen's scale.
TEST(ScreenPixels, MapFromEachScreensCornerByItsScale) {
    // A 1920 x 1080 screen at 150 % and, right of it, one at 100 %.
    const TScreenScale scaled{QRect(0, 0, 1280, 720), 1.5};
    const TScreenScale plain{QRect(1920, 0, 1920, 1080), 1.0};
    const QList<TScreenScale> both = {scaled, plain};
    struct Case {
        const char* name;
        QPoint pixels;
        QList<TScreenScale> screens;
        QPoint logical;
    };
    const Case cases[] = {
        {"on the scaled screen", {358, 201}, both, {239, 134}},
        {"its corner", {0, 0}, both, {0, 0}},
        {"its last pixel", {1919, 1079}, both, {1279, 719}},
        {"on the plain screen", {2000, 50}, both, {2000, 50}},
        {"left of every screen: the nearest one's scale", {-100, 50}, both, {-67, 33}},
        {"below the plain screen", {3000, 5000}, both, {3000, 5000}},
        {"no screens known", {358, 201}, {}, {358, 201}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FromScreenPixels(c.pixels, c.screens), c.logical);
    }
    EXPECT_EQ(ToScreenPixels({239, 134}, scaled), QPoint(359, 201)); // to the nearest pixel
    EXPECT_EQ(ToScreenPixels({2000, 50}, plain), QPoint(2000, 50));
    // A screen whose corner is not at 0: from that corner.
    EXPECT_EQ(ToScreenPixels({-1900, 100}, {QRect(-2560, 0, 1280, 720), 2.0}), QPoint(-1240, 200));
    EXPECT_EQ(FromScreenPixels({-1240, 200}, {{QRect(-2560, 0, 1280, 720), 2.0}}),
              QPoint(-1900, 100));
}
