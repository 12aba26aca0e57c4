/*
 * Paints the same arrow polygon twice with different pen and brush colours, giving an icon one
 * picture for the normal and one for the disabled state.
 */
#include "AdvanceIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>

namespace lumetra {

namespace {
QPixmap Arrow(const QColor& fill, const QColor& outline) {
    QPixmap pixmap(16, 16);
    // A new pixmap starts with undefined contents, so without this the area round the arrow could
    // show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Head from (7.5, 1) down to row 8, shaft 6 pixels wide down to row 14.
    const QPolygon arrow(
        {{7, 1}, {8, 1}, {14, 7}, {14, 8}, {11, 8}, {11, 14}, {4, 14}, {4, 8}, {1, 8}, {1, 7}});
    painter.setPen(outline);
    painter.setBrush(fill);
    painter.drawPolygon(arrow);
    return pixmap;
}
} // namespace

QIcon AdvanceIcon() {
    QIcon icon;
    icon.addPixmap(Arrow(QColor(255, 0, 0), Qt::black), QIcon::Normal);
    icon.addPixmap(Arrow(Qt::transparent, QColor(128, 128, 128)), QIcon::Disabled);
    return icon;
}

} // namespace lumetra
