/*
 * Draws a thumb for the view's place in the history and turns drags on it into moves of the
 * scrollback. Thumb maps the top row to the bar, and DragTo maps a bar position back to a row.
 * Both read the scrollback afresh, so FGrab is the only state kept here.
 */
#include "PositionIndicator.h"

#include "LineEdges.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace lumetra {

TPositionIndicator::TPositionIndicator(TScrollback& scrollback, QWidget* paper)
    : QWidget(paper), FScrollback(scrollback) {
    setObjectName("HistoryPosition");
    setGeometry(paper->width() - kWidth, 0, kWidth, paper->height());
    setCursor(Qt::ArrowCursor);
    setToolTip(QStringLiteral("Where the view is in the history: drag to move"));
    setAccessibleName(QStringLiteral("Place in the history"));
    hide();
}

void TPositionIndicator::Update() {
    if (FScrollback.Live()) {
        // Reaching the live paper also ends a drag, so later mouse moves do not pull the view
        // back.
        FGrab = -1;
        hide();
        return;
    }
    show();
    raise();
    update();
}

QRect TPositionIndicator::Thumb() const {
    // Counting at least one paper height avoids a division by zero and lets a short history fill
    // the track. With a track of 400 and a history of four paper heights the thumb is 100 long;
    // halfway through the range its top is at 150.
    const std::int64_t rows = std::max<std::int64_t>(FScrollback.History().Rows(), kPaperHeight);
    const int track = height();
    const int thumb = std::clamp(static_cast<int>(static_cast<double>(track) * kPaperHeight / rows),
                                 kMinThumb, track);
    const std::int64_t range = rows - kPaperHeight;
    const double share =
        range > 0 ? std::clamp(static_cast<double>(FScrollback.TopRow()) / range, 0.0, 1.0) : 1.0;
    return QRect(0, static_cast<int>(share * (track - thumb) + 0.5), width(), thumb);
}

void TPositionIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 40));
    painter.fillRect(Thumb().adjusted(1, 0, -1, 0), QColor(0, 0, 0, 150));
}

void TPositionIndicator::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QRect thumb = Thumb();
    const int y = event->position().toPoint().y();
    // A click beside the thumb takes it there by its middle.
    FGrab = thumb.contains(0, y) ? y - thumb.top() : thumb.height() / 2;
    DragTo(y - FGrab);
    event->accept();
}

void TPositionIndicator::mouseMoveEvent(QMouseEvent* event) {
    if (FGrab >= 0)
        DragTo(event->position().toPoint().y() - FGrab);
    event->accept();
}

void TPositionIndicator::mouseReleaseEvent(QMouseEvent* event) {
    FGrab = -1;
    event->accept(); // not a click on the paper (the right button's save dialog)
}

void TPositionIndicator::DragTo(int y) {
    const std::int64_t rows = FScrollback.History().Rows();
    // The thumb's top can travel only the track less the thumb's own length, the same span Thumb
    // uses.
    const int free = height() - Thumb().height();
    if (rows <= kPaperHeight || free <= 0)
        return;
    const double share = std::clamp(static_cast<double>(y) / free, 0.0, 1.0);
    const std::int64_t last = rows - kPaperHeight;
    if (share >= 1.0) {
        FScrollback.End(); // the bottom is the live paper
        return;
    }
    // Snapping to an edge keeps the top line whole, so the thumb may settle slightly above the
    // pointer.
    FScrollback.ShowFrom(
        EdgeAtOrBefore(FScrollback.History().Index(),
                       static_cast<std::int64_t>(share * static_cast<double>(last))));
}

} // namespace lumetra
