#include "PortComboBox.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWheelEvent>

namespace lumetra {

namespace {

class TFixedHeightDelegate final : public QStyledItemDelegate {
  public:
    TFixedHeightDelegate(int height, QObject* parent)
        : QStyledItemDelegate(parent), FHeight(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), FHeight};
    }

  private:
    int FHeight;
};

} // namespace

void TPortComboBox::SetItemHeight(int pixels) {
    setItemDelegate(new TFixedHeightDelegate(pixels, this));
}

void TPortComboBox::hidePopup() {
    QComboBox::hidePopup();
    // A choice from the list is reported right after this returns: the list counts
    // as dropped down until then.
    QTimer::singleShot(0, this, [this] { FDroppedDown = view()->isVisible(); });
}

void TPortComboBox::showPopup() {
    if (OnOpening)
        OnOpening();
    // Device names are longer than the closed list is wide.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 8);
    FDroppedDown = true;
    QComboBox::showPopup();
}

void TPortComboBox::wheelEvent(QWheelEvent* event) {
    if (view()->isVisible())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

} // namespace lumetra
