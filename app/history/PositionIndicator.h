// Where the view is in the whole history, while it is scrolled back: a thin bar
// over the right edge of the paper whose thumb stands for the view, and which
// can be dragged (or clicked) to move it. Hidden at the live paper.
//
// UI thread only. A child of the paper view; the window calls Update after
// every move of the scrollback, which outlives it.
#pragma once

#include "Scrollback.h"

#include <QWidget>

namespace lumetra {

class TPositionIndicator final : public QWidget {
  public:
    static constexpr int kWidth = 7;
    static constexpr int kMinThumb = 16;

    TPositionIndicator(TScrollback& scrollback, QWidget* paper);

    // Shows the view's place, or hides the bar while the view is live.
    void Update();
    // The thumb, in the bar's own coordinates.
    QRect Thumb() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // Moves the view so that the thumb's top is at `y` (bar coordinates).
    void DragTo(int y);

    TScrollback& FScrollback;
    int FGrab = -1; // where in the thumb the drag holds it; -1: no drag
};

} // namespace lumetra
