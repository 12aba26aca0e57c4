/*
 * Paints a tool button in two steps: the style draws an empty face, then picture and caption are
 * placed from the right edge leftwards.
 */
#include "GlyphButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace lumetra {

void TGlyphRightButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style draws the button's face only; picture and caption are placed here.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    const bool down = isDown() || isChecked();
    const QPoint shift = down ? QPoint(1, 1) : QPoint(0, 0);
    const QSize picture = iconSize();
    const QRect glyph(
        QPoint(width() - Margin - picture.width(), (height() - picture.height()) / 2) + shift,
        picture);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    painter.drawPixmap(glyph.topLeft(), icon().pixmap(picture, devicePixelRatio(), mode));
    // This QRect corner is inclusive, hence the - 1: with the picture at 40 and Spacing 4 the
    // caption ends at 35. glyph.left() already holds the pressed shift; only y adds it.
    const QRect caption(shift, QPoint(glyph.left() - Spacing - 1, height() - 1 + shift.y()));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(caption, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace lumetra
