/*
 * Chooses where a window frame goes and converts points between Qt's logical coordinates and a
 * screen's own pixels. Nothing is kept between calls. Both searches, for a work area and for the
 * screen under a pixel, take the smallest result of Distance, and the earlier list entry wins a
 * tie.
 */
#include "WindowPlacement.h"

#include <QPointF>
#include <QSizeF>

#include <algorithm>
#include <limits>

namespace lumetra {

namespace {

// How much of the title bar must be on a work area for it to count as seen.
constexpr int kMinVisibleWidth = 64;

// Squared gap, 0 when the rectangles overlap. QRect's right() and bottom() are inclusive, so
// rectangles that merely touch are 1 apart.
long long Distance(const QRect& a, const QRect& b) {
    const long long dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
    const long long dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
    return dx * dx + dy * dy;
}

} // namespace

QPoint VisiblePosition(QPoint wanted, QSize outer, int titleHeight, const QList<QRect>& workAreas) {
    if (workAreas.isEmpty())
        return wanted;
    const int title = std::max(titleHeight, 1);
    const QRect titleBar(wanted, QSize(outer.width(), title));
    for (const QRect& area : workAreas) {
        const QRect seen = titleBar.intersected(area);
        // A frame narrower than 64 must fit its whole width; half the title height rounds up, so
        // 21 needs 11 rows.
        if (seen.width() >= std::min(kMinVisibleWidth, outer.width()) &&
            seen.height() >= (title + 1) / 2)
            return wanted;
    }
    const QRect frame(wanted, outer);
    const QRect* nearest = &workAreas.front();
    long long best = std::numeric_limits<long long>::max();
    for (const QRect& area : workAreas)
        if (const long long d = Distance(frame, area); d < best) {
            best = d;
            nearest = &area;
        }
    const auto clamp = [](int value, int low, int high) {
        // A frame larger than the area gives high < low, which std::clamp does not allow; low
        // keeps the top-left corner in view.
        return high < low ? low : std::clamp(value, low, high);
    };
    return {clamp(wanted.x(), nearest->left(), nearest->right() + 1 - outer.width()),
            clamp(wanted.y(), nearest->top(), nearest->bottom() + 1 - outer.height())};
}

QPoint CentredPosition(QSize work, QSize outer) {
    return {(work.width() - outer.width()) / 2, (work.height() - outer.height()) / 2};
}

QPoint ToScreenPixels(QPoint logical, const TScreenScale& screen) {
    // With the corner at 1920,0 and a ratio of 1.5, logical 2020,100 becomes 2070,150.
    const QPoint origin = screen.Geometry.topLeft();
    return (QPointF(logical - origin) * screen.Ratio).toPoint() + origin;
}

QPoint FromScreenPixels(QPoint pixel, const QList<TScreenScale>& screens) {
    if (screens.isEmpty())
        return pixel;
    // Each screen in its own pixels: from the same corner, its size times its scale.
    const auto inPixels = [](const TScreenScale& s) {
        return QRect(s.Geometry.topLeft(), (QSizeF(s.Geometry.size()) * s.Ratio).toSize());
    };
    const TScreenScale* holder = &screens.front();
    long long best = std::numeric_limits<long long>::max();
    for (const TScreenScale& s : screens)
        if (const long long d = Distance(QRect(pixel, QSize(1, 1)), inPixels(s)); d < best) {
            best = d;
            holder = &s;
        }
    const QPoint origin = holder->Geometry.topLeft();
    // A zero ratio would make the division below meaningless, so it counts as 1.
    const qreal ratio = holder->Ratio > 0 ? holder->Ratio : 1;
    return (QPointF(pixel - origin) / ratio).toPoint() + origin;
}

} // namespace lumetra
