#include "PaperView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace lumetra {

TPaperView::TPaperView(const TPaperStrip& paper, QWidget* parent) : QWidget(parent), FPaper(paper) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    FFrameTimer.setSingleShot(true);
    QObject::connect(&FFrameTimer, &QTimer::timeout, this, [this] { update(); });
}

void TPaperView::PaperChanged() {
    if (FDirty)
        return;
    FDirty = true;
    const qint64 since = FSinceRepaint.isValid() ? FSinceRepaint.elapsed() : kFrameMs;
    if (since >= kFrameMs)
        update();
    else
        FFrameTimer.start(static_cast<int>(kFrameMs - since));
}

void TPaperView::paintEvent(QPaintEvent*) {
    FDirty = false;
    FSinceRepaint.start();
    QPainter painter(this);
    // Nearest neighbour whenever the screen scales: every dot stays sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The ring's rows, shown in place without copying the raster, in bands small
    // enough that Qt converts each one on this thread rather than on its pool.
    const int w = FPaper.Width();
    const auto drawRun = [&](const TPixel* rows, int count, int top) {
        for (int done = 0; done < count; done += kPaintBandRows) {
            const int n = std::min(kPaintBandRows, count - done);
            const QImage band(rows + static_cast<std::size_t>(done) * w, w, n, w,
                              QImage::Format_Grayscale8);
            painter.drawImage(QPoint(0, top + done), band);
        }
    };
    if (FRows) {
        drawRun(FRows, FPaper.Height(), 0);
        return;
    }
    drawRun(FPaper.FirstRun(), FPaper.FirstRunRows(), 0);
    drawRun(FPaper.SecondRun(), FPaper.SecondRunRows(), FPaper.FirstRunRows());
}

void TPaperView::ShowRows(const TPixel* rows) {
    FRows = rows;
    update();
}

void TPaperView::wheelEvent(QWheelEvent* event) {
    // 120 eighths of a degree make one step of a common wheel; finer wheels and
    // touchpads add up to whole steps.
    FWheelRemainder += event->angleDelta().y();
    const int steps = FWheelRemainder / 120;
    FWheelRemainder -= steps * 120;
    if (steps && OnWheel)
        OnWheel(steps);
    event->accept();
}

void TPaperView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnDoubleClick)
        OnDoubleClick();
}

void TPaperView::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp)
        OnMouseUp(event->button());
}

} // namespace lumetra
