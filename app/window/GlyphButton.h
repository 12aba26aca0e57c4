// A speed button whose picture sits right of its caption: the picture `Margin`
// pixels from the right edge, the caption `Spacing` pixels left of the picture,
// both centred vertically; pressed, both shift down and right by one pixel.
// UI thread only.
#pragma once

#include <QToolButton>

namespace lumetra {

class TGlyphRightButton final : public QToolButton {
  public:
    using QToolButton::QToolButton;
    int Margin = 0;
    int Spacing = 4;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lumetra
