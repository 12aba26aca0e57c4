// The paper on screen: shows the paper raster one to one, crisp, and repaints at
// most once per display frame however often the paper asks.
#pragma once

#include "engine/PaperStrip.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace lumetra {

class TPaperView final : public QWidget, public TPaperObserver {
  public:
    TPaperView(const TPaperStrip& paper, QWidget* parent);

    // Only marks the view; the repaint follows within one frame.
    void PaperChanged() override;

    std::function<void()> OnDoubleClick;
    std::function<void(Qt::MouseButton)> OnMouseUp;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    static constexpr int kFrameMs = 16;
    static constexpr int kPaintBandRows = 32;
    const TPaperStrip& FPaper;
    bool FDirty = false;
    QTimer FFrameTimer;
    QElapsedTimer FSinceRepaint;
};

} // namespace lumetra
