#include "PortComboBox.h"

#include <QAbstractItemView>
#include <QWheelEvent>

namespace lumetra {

void TPortComboBox::showPopup() {
    if (OnOpening)
        OnOpening();
    // Device names are longer than the closed list is wide.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 8);
    QComboBox::showPopup();
}

void TPortComboBox::wheelEvent(QWheelEvent* event) {
    if (view()->isVisible())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

} // namespace lumetra
