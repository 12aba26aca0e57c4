#include "PaperView.h"

#include <QMouseEvent>
#include <QPainter>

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
    // The ring's two runs of rows, shown in place without copying the raster.
    const int w = FPaper.Width();
    const QImage top(FPaper.FirstRun(), w, FPaper.FirstRunRows(), w, QImage::Format_Grayscale8);
    painter.drawImage(QPoint(0, 0), top);
    if (FPaper.SecondRunRows() > 0) {
        const QImage bottom(FPaper.SecondRun(), w, FPaper.SecondRunRows(), w, QImage::Format_Grayscale8);
        painter.drawImage(QPoint(0, FPaper.FirstRunRows()), bottom);
    }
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
