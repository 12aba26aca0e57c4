#include "PaperView.h"

#include "PaperAccessible.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumetra {

TPaperView::TPaperView(const TPaperStrip& paper, QWidget* parent) : QWidget(parent), FPaper(paper) {
    // Opaque, so that Qt moves the pixels on screen when the view scrolls.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FLiveRows.Update(FPaper);
    FFrameTimer.setSingleShot(true);
    // A coarse timer may fire a twentieth late, almost a millisecond of a frame.
    FFrameTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FFrameTimer, &QTimer::timeout, this, [this] { Refresh(); });
}

void TPaperView::PaperChanged() {
    if (FDirty)
        return;
    FDirty = true;
    // Never from inside this call: it comes in the middle of a line, and the
    // rest of the bytes at hand belong in the same repaint.
    if (!FHolding)
        FFrameTimer.start(MsToNextFrame());
}

int TPaperView::MsToNextFrame() const {
    if (!FFrameBegun)
        return 0;
    const auto left = FFrameStart + kFrame - kEarly - std::chrono::steady_clock::now();
    return left.count() <= 0
               ? 0
               : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void TPaperView::TakeHeldChanges() {
    FHolding = false;
    if (!FDirty)
        return;
    const int wait = MsToNextFrame();
    if (wait == 0)
        CatchUp();
    else if (!FFrameTimer.isActive())
        FFrameTimer.start(wait);
}

void TPaperView::Refresh() {
    FDirty = false;
    // A repaint that comes a little late still belongs to its frame, and the
    // next frame begins a frame after this one began: on a busy line the frames
    // keep their pace, and the wake-ups and the burst's work that made this one
    // late do not delay every frame after it. Otherwise (the first repaint, one
    // after a pause, one forced early) the frame begins now.
    const auto now = std::chrono::steady_clock::now();
    const auto due = FFrameStart + kFrame;
    FFrameStart = FFrameBegun && now >= due - kEarly && now < due + kLate ? due : now;
    FFrameBegun = true;
    const TPaperRowCache::TChange change = FLiveRows.Update(FPaper);
    if (OnRepainted)
        OnRepainted(FFrameStart + kFrame - kEarly);
    if (FRows)
        return; // a page of the history is shown; the paper waits in the cache
    TellTextChanged(this);
    if (change.All || !WholeScale()) {
        // (At an uneven scale a move of whole rows is no move of whole device
        // pixels: the paper is painted anew.)
        update();
        return;
    }
    // Qt moves what is on screen (or, where it cannot, repaints it all) and
    // repaints the rows that come in at the bottom. Only the pixels move: the
    // widgets over the paper (the position bar) stay where they are.
    if (change.MovedUp > 0)
        scroll(0, -change.MovedUp, rect());
    if (change.First <= change.Last)
        update(0, change.First, width(), change.Last - change.First + 1);
}

void TPaperView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Nearest neighbour whenever the screen scales: every dot stays sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!WholeScale()) {
        PaintEvenly(painter);
        return;
    }
    const QRect rows = event->rect();
    if (!FRows) {
        FLiveRows.Draw(painter, rows.top(), rows.bottom() + 1);
        PaintHighlight(painter, rows);
        return;
    }
    // A page of the history: shown as it is, converted on the way, in bands small
    // enough that Qt converts each one on this thread rather than on its pool.
    const int top = std::max(rows.top(), 0);
    const int bottom = std::min(rows.bottom() + 1, FPaper.Height());
    for (int y = top; y < bottom; y += kPaintBandRows) {
        const int n = std::min(kPaintBandRows, bottom - y);
        const QImage band(FRows + static_cast<std::size_t>(y) * FPaper.Width(), FPaper.Width(), n,
                          FPaper.Width(), QImage::Format_Grayscale8);
        painter.drawImage(QPoint(0, y), band);
    }
    PaintHighlight(painter, rows);
}

void TPaperView::PaintHighlight(QPainter& painter, const QRect& rows) {
    if (!Highlight)
        return;
    const auto [first, end] = Highlight();
    const QRect selected = QRect(0, first, width(), end - first).intersected(rows);
    if (end > first && !selected.isEmpty())
        painter.fillRect(selected, QColor(40, 110, 230, 80));
}

bool TPaperView::WholeScale() const {
    // Qt then repeats every paper pixel as often: the dot of 2 r and the gap of r
    // that are also the largest even paper for the place the window gives it.
    const qreal ratio = devicePixelRatioF();
    return std::abs(ratio - std::round(ratio)) < 1e-6 && ratio >= 1;
}

TPaperView::TEvenLayout TPaperView::EvenLayout() const {
    const qreal ratio = devicePixelRatioF();
    const int placeWidth = static_cast<int>(std::lround(width() * ratio));
    const int placeHeight = static_cast<int>(std::lround(height() * ratio));
    TEvenLayout layout;
    layout.Scale = ChoosePaperScale(placeWidth, placeHeight);
    // Centred on whole device pixels, where the live paper lies (a page of the
    // history has the same top, and may end a pixel or two higher or lower).
    layout.Left = (placeWidth - PaperPixelsWide(layout.Scale)) / 2;
    layout.Top = (placeHeight - PaperPixelsHigh(layout.Scale)) / 2;
    return layout;
}

TPaperPixels TPaperView::Pixels(TPaperScale scale) const {
    return TPaperPixels(scale, FPaper.Width(), FPaper.Height(),
                        FRows ? std::span<const TRowPhase>(FRowPhases)
                              : std::span<const TRowPhase>());
}

bool TPaperView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && LineTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString line = LineTip(PaperRow(help->pos().y()));
        if (!line.isEmpty()) {
            QToolTip::showText(help->globalPos(), line + QLatin1Char('\n') + toolTip(), this);
            return true;
        }
    }
    return QWidget::event(event);
}

QPoint TPaperView::PaperCorner(const TEvenLayout& layout, QPointF origin) {
    return {static_cast<int>(std::lround(origin.x())) + layout.Left,
            static_cast<int>(std::lround(origin.y())) + layout.Top};
}

int TPaperView::PaperRow(qreal y) const {
    if (WholeScale())
        return static_cast<int>(std::floor(y));
    const qreal ratio = devicePixelRatioF();
    const TEvenLayout layout = EvenLayout();
    // Where the view begins in its window's device pixels, as it is painted.
    const qreal origin = mapTo(window(), QPointF(0, 0)).y() * ratio;
    const qreal device = origin + y * ratio - PaperCorner(layout, {0, origin}).y();
    return Pixels(layout.Scale).RowAt(static_cast<int>(std::floor(device)));
}

void TPaperView::PaintEvenly(QPainter& painter) {
    const qreal ratio = devicePixelRatioF();
    const int w = FPaper.Width();
    const int h = FPaper.Height();
    const TEvenLayout layout = EvenLayout();
    const TPaperPixels pixels = Pixels(layout.Scale);
    // The paper one to one, then each pixel repeated as many times each way as
    // its part of a dot or a gap takes.
    QImage paper(w, h, QImage::Format_RGB32);
    {
        QPainter onPaper(&paper);
        if (FRows) {
            const QImage rows(FRows, w, h, w, QImage::Format_Grayscale8);
            onPaper.drawImage(QPoint(0, 0), rows);
        } else {
            FLiveRows.Draw(onPaper, 0, h);
        }
        PaintHighlight(onPaper, QRect(0, 0, w, h));
    }
    const int wide = pixels.Width();
    QImage scaled(wide, pixels.Height(), QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const int top = pixels.RowStart(y);
        const int high = pixels.RowStart(y + 1) - top;
        if (high == 0)
            continue;
        const auto* from = reinterpret_cast<const QRgb*>(paper.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(scaled.scanLine(top));
        for (int x = 0; x < w; ++x)
            std::fill(to + pixels.ColumnStart(x), to + pixels.ColumnStart(x + 1), from[x]);
        for (int i = 1; i < high; ++i)
            std::memcpy(scaled.scanLine(top + i), to, static_cast<std::size_t>(wide) * 4);
    }
    // The rest of the place keeps the window's colour.
    painter.fillRect(rect(), palette().window());
    // In device pixels, from a whole one: the view itself may begin between two
    // (at 150 % a view at x 1 begins at 1.5), and a picture put there would lose a
    // column to the rounding.
    const QPointF origin = painter.deviceTransform().map(QPointF(0, 0));
    const QPoint corner = PaperCorner(layout, origin);
    painter.setWorldTransform(QTransform(1 / ratio, 0, 0, 1 / ratio,
                                         (corner.x() - origin.x()) / ratio,
                                         (corner.y() - origin.y()) / ratio));
    painter.drawImage(QPoint(0, 0), scaled);
}

void TPaperView::CatchUp() {
    if (!FDirty)
        return;
    FFrameTimer.stop();
    Refresh();
}

void TPaperView::ShowRows(const TPixel* rows, std::vector<TRowPhase> phases) {
    FRows = rows;
    FRowPhases = std::move(phases);
    if (!FRows)
        CatchUp(); // the whole paper is painted anyway: make it today's
    update();
    TellTextChanged(this);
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

void TPaperView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnPress)
        OnPress(PaperRow(event->position().y()));
}

void TPaperView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && OnDrag)
        OnDrag(PaperRow(event->position().y()));
}

void TPaperView::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp)
        OnMouseUp(event->button());
}

} // namespace lumetra
