/*
 * Presents a TPaperView to Qt's accessibility framework as static text. PaperFactory, once
 * installed, answers Qt's request for a view with a TPaperAccessible, and Qt reaches the text
 * methods through interface_cast. The Value text and the text interface both draw on Shown(), so
 * they agree as long as the view shows the same lines.
 */
#include "PaperAccessible.h"

#include "PaperView.h"

#include <QAccessibleWidget>

namespace lumetra {
namespace {

class TPaperAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit TPaperAccessible(TPaperView* view)
        : QAccessibleWidget(view, QAccessible::StaticText), FView(view) {}

    // Qt finds the text methods through this cast. The static_cast moves the pointer to the second
    // base class before it becomes a void*; a plain "this" would point at the wrong base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return QStringLiteral("Paper");
        case QAccessible::Value:
            return Shown();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }

    // The text interface: the shown text, with no caret and no selection.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString all = Shown();
        // A negative end means the end of the text. Of ten characters, text(4, 99) gives the last
        // six, and text(8, 3) gives none, since end is never let below start.
        start = std::clamp(start, 0, static_cast<int>(all.size()));
        end = std::clamp(end < 0 ? static_cast<int>(all.size()) : end, start,
                         static_cast<int>(all.size()));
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
    // A view whose ShownText is not set reads as empty text.
    QString Shown() const { return FView->ShownText ? FView->ShownText() : QString(); }
    TPaperView* FView;
};

QAccessibleInterface* PaperFactory(const QString&, QObject* object) {
    if (auto* view = dynamic_cast<TPaperView*>(object))
        return new TPaperAccessible(view);
    // Null tells Qt to try its other factories for this object.
    return nullptr;
}

} // namespace

void InstallPaperAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(PaperFactory);
        return true;
    }();
    (void)installed;
}

void TellTextChanged(QWidget* paper) {
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(paper, QAccessible::ValueChanged);
    QAccessible::updateAccessibility(&event);
    QAccessibleEvent text(paper, QAccessible::TextUpdated);
    QAccessible::updateAccessibility(&text);
}

} // namespace lumetra
