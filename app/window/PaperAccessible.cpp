/*
 * Gives screen readers the paper's visible lines as read-only text and tells them how that text
 * changes. The factory builds an interface for a paper view, and each text query fetches a fresh
 * snapshot through the view's AccessibleText callback. TellTextChanged compares such a snapshot
 * with Told, the last one announced, and TextChange decides whether removal and insertion or a
 * full replacement describes the difference. ScrollbackText builds a snapshot from the history
 * index, recording where each line starts so that scrolled-off lines can be cut away later.
 */
#include "PaperAccessible.h"

#include "PaperView.h"
#include "PrinterUnit.h"
#include "app/history/Scrollback.h"
#include "engine/TextCodec.h"
#include "printout/Records.h"

#include <QAccessibleWidget>

#include <algorithm>

namespace lumetra {

namespace {

// Read-only text: the lines in view, the cursor at their end, where new lines
// arrive; no selection of its own.
class TPaperAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit TPaperAccessible(TPaperView* view)
        : QAccessibleWidget(view, QAccessible::Terminal, QStringLiteral("Paper")) {}

    // The caller casts the void pointer straight back to the text interface, so it must point at
    // that base, which lies at another address than the widget base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }
    QString text(QAccessible::Text kind) const override {
        // The lines are the text interface's alone: a reader that found them in the
        // name or the description too would speak them twice.
        switch (kind) {
        case QAccessible::Name:
            return QStringLiteral("Paper");
        case QAccessible::Value:
            return {};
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
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    // Start is clamped first so that end has a valid lower bound: for ten characters, a request
    // for 8 to 3 becomes 8 to 8 and returns an empty string.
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

    QString Shown() const { return Lines().Text; }
    // Nothing is cached here: characterCount, cursorPosition and text each run the callback again.
    // A view without one counts as empty.
    TViewText Lines() const {
        const auto* view = static_cast<const TPaperView*>(widget());
        return view->AccessibleText ? view->AccessibleText() : TViewText();
    }
    // The lines assistive technology was last told of.
    TViewText Told;
};

QAccessibleInterface* MakePaperInterface(const QString&, QObject* object) {
    if (auto* view = dynamic_cast<TPaperView*>(object))
        return new TPaperAccessible(view);
    // A plain widget would be a "filler"; the window is a frame.
    if (auto* form = dynamic_cast<TPrinterForm*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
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

TViewText ScrollbackText(TScrollback* scrollback) {
    TViewText view;
    if (!scrollback || !scrollback->History().Source())
        return view;
    THistory& history = scrollback->History();
    const THistoryIndex& index = history.Index();
    const TLineSpan span = LinesInRows(index, scrollback->ViewTop(), kPaperHeight);
    view.First = span.First;
    for (std::size_t i = span.First; i < span.End; ++i) {
        // A line's bytes run to the next line's resume position; the last line has no next, so its
        // bound is the largest position.
        const TJournalPos to = i + 1 < index.LineCount() ? index.Line(i + 1).Resume : UINT64_MAX;
        view.Starts.push_back(view.Text.size());
        view.Text += QString::fromStdString(
            Transcript(BytesBetween(*history.Source(), index.Line(i).Resume, to)));
    }
    return view;
}

TTextChange TextChange(const TViewText& before, const TViewText& after) {
    // Lines that scrolled off the top go from the start; what is left of the old
    // text must begin the new one (its last line may have grown since).
    const std::size_t count = before.Starts.size();
    // Testing the order first keeps the unsigned subtraction from wrapping when the view went back
    // to earlier lines.
    if (after.First >= before.First && after.First - before.First <= count) {
        const std::size_t gone = after.First - before.First;
        // With First going from 5 to 6 and Starts {0, 4, 8}, gone is 1 and cut is 4, so four
        // characters leave. When gone equals count, the whole text is cut and the empty rest
        // matches any new text.
        const qsizetype cut = gone < count ? before.Starts[gone] : before.Text.size();
        const QStringView rest = QStringView(before.Text).mid(cut);
        if (QStringView(after.Text).startsWith(rest))
            return {before.Text.left(cut), after.Text.mid(rest.size()),
                    static_cast<int>(rest.size()), false};
    }
    return {before.Text, after.Text, 0, true};
}

void TellTextChanged(QWidget* paper) {
    if (!QAccessible::isActive())
        return;
    auto* iface = dynamic_cast<TPaperAccessible*>(QAccessible::queryAccessibleInterface(paper));
    if (!iface)
        return;
    TViewText shown = iface->Lines();
    if (shown.First == iface->Told.First && shown.Text == iface->Told.Text)
        return;
    const TTextChange change = TextChange(iface->Told, shown);
    // Told is set after the difference is taken and before either exit, so the next call starts
    // from what was announced here.
    iface->Told = std::move(shown);
    if (change.Replace) {
        QAccessibleTextUpdateEvent replaced(paper, 0, change.Removed, change.Inserted);
        QAccessible::updateAccessibility(&replaced);
        return;
    }
    // Removal goes first because InsertAt counts from the shortened text.
    if (!change.Removed.isEmpty()) {
        QAccessibleTextRemoveEvent removed(paper, 0, change.Removed);
        QAccessible::updateAccessibility(&removed);
    }
    if (!change.Inserted.isEmpty()) {
        QAccessibleTextInsertEvent inserted(paper, change.InsertAt, change.Inserted);
        QAccessible::updateAccessibility(&inserted);
    }
}

} // namespace lumetra
