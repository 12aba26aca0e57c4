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
    if (OnRepainted)
        OnRepainted(std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameMs));
    QPainter painter(this);
    // Nearest neighbour whenever the screen scales: every dot stays sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Rows in bands small enough that Qt draws each one on this thread rather
    // than on its pool.
    const auto drawRun = [&](const uchar* rows, int stride, QImage::Format format, int count,
                             int top) {
        for (int done = 0; done < count; done += kPaintBandRows) {
            const int n = std::min(kPaintBandRows, count - done);
            const QImage band(rows + static_cast<std::size_t>(done) * stride, FPaper.Width(), n,
                              stride, format);
            painter.drawImage(QPoint(0, top + done), band);
        }
    };
    if (FRows) {
        // A page of the history: shown as it is, converted on the way.
        drawRun(FRows, FPaper.Width(), QImage::Format_Grayscale8, FPaper.Height(), 0);
        return;
    }
    // The live paper, from the rows already in the screen's format: the ring's
    // first run at the top, its second below.
    const QImage& ring = FLiveRows.Update(FPaper);
    const int stride = static_cast<int>(ring.bytesPerLine());
    drawRun(ring.constScanLine(FPaper.SecondRunRows()), stride, ring.format(),
            FPaper.FirstRunRows(), 0);
    drawRun(ring.constScanLine(0), stride, ring.format(), FPaper.SecondRunRows(),
            FPaper.FirstRunRows());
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
