/*
 * Drives a history search from a line edit and keeps one of its hits as the current one. An edit
 * drops the current hit and starts the search again; the search reports back through OnChanged,
 * and the first suitable hit is then selected. Selecting and stepping both end in SelectOrder,
 * which marks the hit, scrolls to it and refreshes the status text. The current hit is remembered
 * by its order number, and its place in the list is worked out when it is shown.
 */
#include "FindBar.h"

#include <QKeyEvent>
#include <QLocale>
#include <QToolButton>

namespace lumetra {

namespace {
constexpr int kFieldHeight = 24;
}

TFindBar::TFindBar(TScrollback& scrollback, const QRect& place, QWidget* parent,
                   std::function<void(const QString&)> showStatus)
    : QLineEdit(parent), FScrollback(scrollback), FSearch(scrollback.History()),
      FShowStatus(std::move(showStatus)) {
    setObjectName("FindField");
    setPlaceholderText(QStringLiteral("Find in the history"));
    setAccessibleName(QStringLiteral("Find in the history"));
    setClearButtonEnabled(true);
    // The clear button is a child that setClearButtonEnabled has just made, so this has to come
    // after it.
    for (QToolButton* clear : findChildren<QToolButton*>())
        clear->setAccessibleName(QStringLiteral("Clear the find field"));
    // QRect's bottom() is the last row inside, hence the + 1: a place with rows 0 to 479 puts the
    // field at 456, covering 456 to 479.
    setGeometry(place.left(), place.bottom() + 1 - kFieldHeight, place.width(), kFieldHeight);
    hide();
    FSearch.OnChanged = [this] { Changed(); };
    connect(this, &QLineEdit::textEdited, this, [this] { Restart(); });
    connect(this, &QLineEdit::returnPressed, this, [this] { Older(); });
}

TFindBar::~TFindBar() {
    // The callback captures this object, so it is taken away first: nothing Stop does can then
    // reach Changed.
    FSearch.OnChanged = nullptr;
    FSearch.Stop();
}

void TFindBar::Open() {
    show();
    raise();
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
}

void TFindBar::Close() {
    FSearch.Stop();
    FCurrent.reset();
    FScrollback.SetMark(std::nullopt);
    // Read before hide(), which takes the focus away from the field.
    const bool focused = hasFocus();
    hide();
    if (focused && parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
    FShowStatus({});
}

bool TFindBar::event(QEvent* event) {
    // Escape is the field's own while it has the focus: the window's Escape
    // shortcut must not close the window then.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void TFindBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    // Caught before QLineEdit sees it, which would emit returnPressed with Shift held too and so
    // step to the older hit.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ShiftModifier)) {
        Newer();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TFindBar::Restart() {
    FCurrent.reset();
    FScrollback.SetMark(std::nullopt);
    std::optional<std::size_t> from;
    // In a view scrolled back, the search gets the line one paper height below the top row, where
    // the view ends; a live view passes no line.
    if (!FScrollback.Live()) {
        const THistoryIndex& index = FScrollback.History().Index();
        from = index.LineAtRow(FScrollback.TopRow() + kPaperHeight);
    }
    FSearch.Start(text(), from);
    ShowStatus();
}

// Chooses a hit just while there is none, so that later hits change the count but do not move the
// view. FirstFromView answering Count() means no hit fits the view yet: a running search may still
// bring one, a finished one falls back to hit 0, the newest.
void TFindBar::Changed() {
    if (!FCurrent && FSearch.Count() > 0) {
        const std::size_t first = FSearch.FirstFromView();
        if (first < FSearch.Count())
            Select(first);
        else if (!FSearch.Running())
            Select(0);
    }
    ShowStatus();
}

void TFindBar::Select(std::size_t k) {
    SelectOrder(FSearch.Hits().OrderOf(k), false);
}

void TFindBar::SelectOrder(std::size_t order, bool skipped) {
    // A hit that is no longer kept leaves the current one, its mark and the view as they are.
    const std::optional<TTextHit> hit = FSearch.Hits().At(order);
    if (!hit)
        return;
    FCurrent = hit;
    FCurrentOrder = order;
    FSkipped = skipped;
    const THistoryIndex& index = FScrollback.History().Index();
    FScrollback.SetMark(FCurrent);
    if (index.LineCount() > 0)
        FScrollback.Reveal(index.LineAtResume(FCurrent->Line));
    ShowStatus();
}

void TFindBar::Older() {
    Step(true);
}

void TFindBar::Newer() {
    Step(false);
}

void TFindBar::Step(bool older) {
    // With the field closed or empty there is nothing to step through, so the key opens it
    // instead.
    if (!IsOpen() || text().isEmpty()) {
        Open();
        return;
    }
    const std::size_t count = FSearch.Count();
    if (count == 0)
        return;
    // The hits are newest first; past either end the step goes round.
    if (!FCurrent) {
        Select(older ? 0 : count - 1);
        return;
    }
    const TKeptHits::TStep step = FSearch.Hits().Step(FCurrentOrder, older);
    SelectOrder(step.Order, step.Skipped);
}

QString TFindBar::StatusText() const {
    if (!IsOpen() || text().isEmpty())
        return {};
    const QLocale c(QLocale::English);
    const QString more = FSearch.Running() ? QStringLiteral("\u2026") : QString();
    if (FSearch.Count() == 0)
        return FSearch.Running() ? QStringLiteral("Searching\u2026")
                                 : QStringLiteral("Not found: \u201c%1\u201d").arg(text());
    const QString count = c.toString(static_cast<qulonglong>(FSearch.Count())) + more;
    if (!FCurrent)
        return QStringLiteral("%1 found").arg(count);
    const THistoryIndex& index = FScrollback.History().Index();
    const std::size_t line = index.LineAtResume(FCurrent->Line);
    const std::size_t printed = line - index.SheetOfLine(line);
    const QString skipped =
        FSkipped ? QStringLiteral(" (hits far from the start are skipped)") : QString();
    return QStringLiteral("%1 of %2 \u00b7 line %3%4")
        .arg(c.toString(static_cast<qulonglong>(FSearch.Hits().PlaceOf(FCurrentOrder) + 1)), count,
             c.toString(static_cast<qulonglong>(printed)), skipped);
}

void TFindBar::ShowStatus() {
    FShowStatus(StatusText());
}

} // namespace lumetra
