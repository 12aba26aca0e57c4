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
        const QList<QRect>& areas;
        QPoint expected;
    };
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
    EXPECT_EQ(CentredPosition({640, 512}, {688, 1208}), QPoint(-24, -348));
}
