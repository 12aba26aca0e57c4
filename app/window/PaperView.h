// The paper on screen: shows the paper raster, crisp, and repaints at most once
// per display frame however often the paper asks. Where the screen scales by a
// whole factor (100 %, 200 %) Qt scales each pixel evenly; at any other factor
// (125 %, 150 %, 175 %, 250 %) the paper is drawn as large as fits its place with
// every dot the same whole number of device pixels and every gap too
// (PaperScale.h), centred in its place. A repaint scrolls what the screen already
// shows and paints only the rows that are new, so a line costs the same however
// tall the paper is. While the user looks back through the history it shows the
// rows it is given instead.
#pragma once

#include "PaperRowCache.h"
#include "PaperScale.h"
#include "core/PaperListener.h"
#include "engine/PaperStrip.h"

#include <QTimer>
#include <QWidget>

class QPainter;

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

class QPainter;

namespace lumetra {

// The lines a view shows as text: index lines [First, First + Starts.size()) of
// the history, line First + i beginning at Starts[i] in Text.
struct TViewText {
    QString Text;
    std::size_t First = 0;
    std::vector<qsizetype> Starts;
};

class TPaperView final : public QWidget, public TPaperObserver, public TPaperListener {
  public:
    TPaperView(const TPaperStrip& paper, QWidget* parent);

    // Only marks the view; the repaint follows within one frame.
    void PaperChanged() override;

    // Shows `rows` (Width() x Height() pixels, owned by the caller, kept alive
    // until the next call) instead of the live paper; null returns to the paper.
    // `phases` say where their dot rows lie (PaperScale.h; none: as on the live
    // paper), so that a scaled screen draws their dots as evenly as the paper's.
    void ShowRows(const TPixel* rows, std::vector<TRowPhase> phases = {});
    bool ShowingRows() const { return FRows != nullptr; }

    // Takes the paper's changes now rather than at the next frame, for a caller
    // that is about to look at what the view shows.
    void CatchUp();

    // Between the two, changes are only noted, then taken together: at once when
    // a frame has passed since the last time, else when it has. For a burst of
    // bytes, which is shown in one repaint straight after it is processed, within
    // the same turn of the event loop.
    void HoldChanges() { FHolding = true; }
    void TakeHeldChanges();
    // As a listener of the printer core: the bytes of one hand-over from the
    // reader show in one repaint.
    void HandOverBegins() override { HoldChanges(); }
    void HandOverEnds() override { TakeHeldChanges(); }

    std::function<void()> OnDoubleClick;
    std::function<void(Qt::MouseButton)> OnMouseUp;
    // A left press and the moves that follow it (a drag), at view rows (the
    // paper rows under the pointer, at any scale of the screen).
    std::function<void(int y)> OnPress;
    std::function<void(int y)> OnDrag;
    // The view rows [first, second) that show a selection, asked at each paint;
    // none when they are equal.
    std::function<std::pair<int, int>()> Highlight;
    std::function<void(int)> OnWheel; // wheel steps, positive away from the user
    // What the tooltip tells of the line at view row `y` before its own text (its
    // time); empty: the tooltip alone.
    std::function<QString(int y)> LineTip;
    // The text of the lines in view, for assistive technology (PaperAccessible.h).
    std::function<TViewText()> AccessibleText;
    // Each time the view takes the paper's changes for the screen (a repaint
    // follows at once), with the earliest time it takes them again.
    std::function<void(std::chrono::steady_clock::time_point)> OnRepainted;

  protected:
    bool event(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

  private:
    // Brings the screen up to date with the paper: scrolls and marks for repaint.
    void Refresh();
    // Milliseconds until the next refresh may come; 0 when it may now.
    int MsToNextFrame() const;
    // Whether Qt's own scaling draws the paper as it should be: the screen scales
    // this view by a whole factor, which doubles (triples …) every paper pixel.
    bool WholeScale() const;
    // Paints the whole paper with every dot and every gap of the same whole
    // number of device pixels.
    void PaintEvenly(QPainter& painter);
    // Where PaintEvenly puts the paper: its dots and gaps, and the paper's
    // top-left corner in device pixels (centred as the live paper is).
    struct TEvenLayout {
        TPaperScale Scale;
        int Left = 0;
        int Top = 0;
    };
    TEvenLayout EvenLayout() const;
    // The paper's top-left corner in the device's pixels, for a view whose own
    // corner is at `origin` there.
    static QPoint PaperCorner(const TEvenLayout& layout, QPointF origin);
    // Where each paper pixel lies at `scale`, for what the view shows now.
    TPaperPixels Pixels(TPaperScale scale) const;
    // The paper row under the view's coordinate `y`, as the paper is drawn.
    int PaperRow(qreal y) const;

    static constexpr std::chrono::milliseconds kFrame{16};
    // A refresh this early still counts as on time: whoever waited for the frame
    // (the reader, with its burst) must not find it a hair too soon and wait again.
    static constexpr std::chrono::microseconds kEarly{500};
    // A refresh this late still belongs to the frame it was due in.
    static constexpr std::chrono::milliseconds kLate{4};
    static constexpr int kPaintBandRows = 32;
    const TPaperStrip& FPaper;
    const TPixel* FRows = nullptr;
    std::vector<TRowPhase> FRowPhases; // of FRows
    void PaintHighlight(QPainter& painter, const QRect& rows);
    int FWheelRemainder = 0; // eighths of a degree short of a whole step
    bool FDirty = false;
    bool FHolding = false;
    QTimer FFrameTimer;
    bool FFrameBegun = false;                          // no refresh yet: the first may come at once
    std::chrono::steady_clock::time_point FFrameStart; // of the frame the last refresh was in
    TPaperRowCache FLiveRows;                          // the live paper as the screen shows it
};

} // namespace lumetra
