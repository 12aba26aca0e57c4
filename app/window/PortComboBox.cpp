#include "PortComboBox.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QStyledItemDelegate>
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

TPortComboBox::TPortComboBox(QWidget* parent) : QComboBox(parent) {
    // The open list's keys reach its view first.
    view()->installEventFilter(this);
}

void TPortComboBox::showPopup() {
    if (OnOpening)
        OnOpening();
    // Device names are longer than the closed list is wide.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 8);
    QComboBox::showPopup();
}

bool TPortComboBox::eventFilter(QObject* watched, QEvent* event) {
    // A key without Ctrl, Alt or Meta in the open list is the list's: the arrows
    // choose the entry, Escape closes the list, and none of them reaches the
    // window's shortcuts (Escape would close the window). Enter is the open
    // list's own already: it takes the entry.
    if (watched == view() && event->type() == QEvent::ShortcutOverride && view()->isVisible()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            event->accept();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void TPortComboBox::wheelEvent(QWheelEvent* event) {
    if (view()->isVisible())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

bool TPortComboBox::event(QEvent* event) {
    // The arrow keys choose a port while the list has the focus: the window's
    // shortcuts for them (the history's) give way. Other keys are the window's.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QComboBox::event(event);
}

void TPortComboBox::keyPressEvent(QKeyEvent* event) {
    const bool pageKey = event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown ||
                         event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
    if (pageKey || (event->modifiers() & Qt::ControlModifier))
        event->ignore(); // the window's
    else
        QComboBox::keyPressEvent(event);
}

int TPortComboBox::IndexOf(const std::string& name) const {
    const QString wanted = QString::fromStdString(name);
    for (int i = 0; i < count(); ++i)
        if (itemData(i).toString().compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TPortComboBox::Fill(const std::vector<TPortEntry>& ports,
                         const std::vector<std::string>& ownNames) {
    const QSignalBlocker quiet(this);
    clear();
    for (const TPortEntry& port : ports) {
        const QString name = QString::fromStdString(port.Name);
        addItem(QString::fromStdString(port.Text), name);
        // The name the entry stands for, and the device behind it:
        // "COM3 (/dev/ttyS2)", "/dev/serial/by-id/usb-... (/dev/ttyUSB0)".
        QString tip = name;
        if (!port.Device.empty() && port.Device != port.Name)
            tip += QStringLiteral(" (%1)").arg(QString::fromStdString(port.Device));
        setItemData(count() - 1, tip, Qt::ToolTipRole);
    }
    for (const std::string& own : ownNames)
        if (!own.empty() && IndexOf(own) < 0)
            addItem(QString::fromStdString(own), QString::fromStdString(own));
}

void TPortComboBox::ShowChosen(const std::string& name) {
    if (!view()->isVisible())
        setCurrentIndex(name.empty() ? -1 : IndexOf(name));
}

std::string TPortComboBox::EntryText(const std::string& name) const {
    const int at = findData(QString::fromStdString(name));
    return at >= 0 ? itemText(at).toStdString() : std::string();
}

std::string TPortComboBox::ChosenName() const {
    const QVariant name = itemData(currentIndex());
    return (name.isValid() ? name.toString() : currentText()).toStdString();
}

} // namespace lumetra
