#include "PaperAccessible.h"

#include "PaperView.h"

#include <QAccessibleWidget>

namespace lumetra {

namespace {

// Read-only text: the lines in view, without a cursor or selection of its own.
class TPaperAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit TPaperAccessible(TPaperView* view)
        : QAccessibleWidget(view, QAccessible::StaticText, QStringLiteral("Paper")) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
            return QStringLiteral("Paper");
        case QAccessible::Value:
        case QAccessible::Description:
            return Shown();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    // QAccessibleTextInterface
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString all = Shown();
        start = std::clamp(start, 0, static_cast<int>(all.size()));
        end = std::clamp(end, start, static_cast<int>(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(Shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

  private:
    QString Shown() const {
        const auto* view = static_cast<const TPaperView*>(widget());
        return view->AccessibleText ? view->AccessibleText() : QString();
    }
};

QAccessibleInterface* MakePaperInterface(const QString&, QObject* object) {
    if (auto* view = dynamic_cast<TPaperView*>(object))
        return new TPaperAccessible(view);
    return nullptr;
}

} // namespace

void InstallPaperAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(MakePaperInterface);
        return true;
    }();
    (void)installed;
}

void TellTextChanged(QWidget* paper) {
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent value(paper, QAccessible::ValueChanged);
    QAccessible::updateAccessibility(&value);
    QAccessibleEvent text(paper, QAccessible::TextUpdated);
    QAccessible::updateAccessibility(&text);
}

} // namespace lumetra
