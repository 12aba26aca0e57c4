/*
 * Turns a typed line number, sheet number or time into a place in the history and scrolls there.
 * ParseGoTo decides which of the three the text is, without looking at the history; Go then looks
 * the target up in the index and either moves the view or shows a notice saying why it can't.
 * Index lines include one start line per sheet that prints nothing, so the lookups convert between
 * index lines and the printed numbers the user sees.
 */
#include "GoToBar.h"

#include "LineEdges.h"
#include "journal/JournalTimes.h"

#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpression>

namespace lumetra {

namespace {
constexpr int kFieldHeight = 24;

// For a history without the times of its lines: the first line of the last
// program start at or before `unixMs`.
std::optional<std::size_t> LineOfSessionAt(const THistoryIndex& index, std::uint64_t unixMs) {
    std::optional<std::size_t> line;
    for (std::size_t k = 0; k < index.SheetCount(); ++k) {
        const THistorySheet& sheet = index.Sheet(k);
        // A sheet without a start time is passed over, not taken as the oldest.
        if (sheet.StartsSession && sheet.StartedMs != 0) {
            // Stopping here relies on the sessions standing in the order of their start times.
            if (sheet.StartedMs > unixMs)
                break;
            // Steps past the sheet's start line, but stays inside the sheet: with FirstLine 40 and
            // end 50 it gives 41, with end 41 it gives 40.
            line = std::min(sheet.FirstLine + 1, index.SheetEndLine(k) - 1);
        }
    }
    return line;
}

// The first line printed at `unixMs` or later (to the second), as
// lumetra-render --since starts; `known` tells whether any line had a time.
std::optional<std::size_t> FirstLineFrom(const THistoryIndex& index, TJournalSource* source,
                                         std::uint64_t unixMs, bool& known) {
    known = false;
    if (!source)
        return std::nullopt;
    TTimeCursor times(*source);
    for (std::size_t i = 0; i < index.LineCount(); ++i) {
        const auto t = times.At(index.Line(i).Resume);
        // Stays true once a line has had a time. The caller needs it when nothing is found, to
        // tell "nothing that late" from "no times at all".
        known = known || t.has_value();
        if (t && *t / 1000 * 1000 >= unixMs) {
            // A sheet's start prints nothing: its first printed line instead.
            const std::size_t sheet = index.SheetOfLine(i);
            // A sheet with nothing after its start keeps the start line itself.
            if (i == index.Sheet(sheet).FirstLine && i + 1 < index.SheetEndLine(sheet))
                ++i;
            return i;
        }
    }
    return std::nullopt;
}
} // namespace

std::optional<TGoToTarget> ParseGoTo(const QString& text, const QDate& today) {
    const QString t = text.trimmed();
    static const QRegularExpression number(QStringLiteral("^(?:line\\s*)?([0-9][0-9,]*)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sheet(QStringLiteral("^s(?:heet)?\\s*([0-9]+)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression time(
        QStringLiteral("^(?:(\\d{4})-(\\d{2})-(\\d{2})[ T]+)?(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    bool ok = false;
    if (const auto m = number.match(t); m.hasMatch()) {
        // The commas go before the conversion; a number too large for 64 bits clears ok and ends
        // as no target.
        const qulonglong n = m.captured(1).remove(',').toULongLong(&ok);
        if (ok)
            return TGoToTarget{TGoToTarget::Line, n, {}};
    } else if (const auto s = sheet.match(t); s.hasMatch()) {
        const qulonglong n = s.captured(1).toULongLong(&ok);
        if (ok)
            return TGoToTarget{TGoToTarget::Sheet, n, {}};
    } else if (const auto w = time.match(t); w.hasMatch()) {
        const QDate date =
            w.captured(1).isEmpty()
                ? today
                : QDate(w.captured(1).toInt(), w.captured(2).toInt(), w.captured(3).toInt());
        const QTime at(w.captured(4).toInt(), w.captured(5).toInt(),
                       w.captured(6).isEmpty() ? 0 : w.captured(6).toInt());
        // The pattern checks just the digits, so "25:99" or February 30 gets this far and is
        // refused here.
        if (date.isValid() && at.isValid())
            return TGoToTarget{TGoToTarget::Time, 0, QDateTime(date, at)};
    }
    return std::nullopt;
}

std::optional<std::size_t> IndexLineOfPrinted(const THistoryIndex& index, std::uint64_t number) {
    // Printed numbers (line minus its sheet) never fall: the first index line
    // that reaches `number` is a printed line, not a sheet's start.
    const auto printed = [&](std::size_t i) { return i - index.SheetOfLine(i); };
    std::size_t first = 0, last = index.LineCount();
    while (first < last) {
        const std::size_t mid = first + (last - first) / 2;
        if (printed(mid) < number)
            first = mid + 1;
        else
            last = mid;
    }
    // A number past the end leaves `first` at LineCount(), which must be ruled out before
    // printed() is asked about it.
    if (first >= index.LineCount() || printed(first) != number)
        return std::nullopt;
    return first;
}

TGoToBar::TGoToBar(TScrollback& scrollback, const QRect& place, QWidget* parent,
                   std::function<void(const QString&)> showNotice)
    : QLineEdit(parent), FScrollback(scrollback), FShowNotice(std::move(showNotice)) {
    setObjectName("GoToField");
    setPlaceholderText(QStringLiteral("Go to: line, \"sheet 12\" or \"2026-12-24 09:12\""));
    setAccessibleName(QStringLiteral("Go to a line, sheet or time"));
    setGeometry(place.left(), place.bottom() + 1 - kFieldHeight, place.width(), kFieldHeight);
    hide();
    connect(this, &QLineEdit::returnPressed, this, [this] {
        // A text that was refused stays in the open field, so that it can be corrected.
        if (Go(text()))
            Close();
    });
}

void TGoToBar::Open() {
    show();
    raise();
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
}

void TGoToBar::Close() {
    const bool focused = hasFocus();
    hide();
    if (focused && parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
}

bool TGoToBar::Go(const QString& text) {
    const THistoryIndex& index = FScrollback.History().Index();
    const std::optional<TGoToTarget> target = ParseGoTo(text, QDate::currentDate());
    const QLocale c(QLocale::English);
    if (!target) {
        FShowNotice(
            QStringLiteral("Go to: \u201c%1\u201d is not a line number, a sheet "
                           "(\u201csheet 12\u201d) or a time (\u201c2026-12-24 09:12\u201d)")
                .arg(text));
        return false;
    }
    // One start line per sheet is not counted, which leaves the highest printed number: 7 index
    // lines on 2 sheets make 5.
    const std::size_t lines = index.LineCount() - index.SheetCount();
    switch (target->Kind) {
    case TGoToTarget::Line: {
        // Zero is refused here because the search would match it to the first sheet's start line.
        const auto line = target->Number ? IndexLineOfPrinted(index, target->Number) : std::nullopt;
        if (!line) {
            FShowNotice(QStringLiteral("Go to: the history has lines 1 to %1")
                            .arg(c.toString(static_cast<qulonglong>(lines))));
            return false;
        }
        FScrollback.ShowLineAtBottom(*line);
        return true;
    }
    case TGoToTarget::Sheet: {
        // Numbered as the status bar numbers them: the sheets with something printed.
        const std::size_t sheet = SheetOfNumber(index, target->Number);
        if (target->Number == 0 || sheet >= index.SheetCount()) {
            FShowNotice(QStringLiteral("Go to: the history has sheets 1 to %1")
                            .arg(c.toString(static_cast<qulonglong>(SheetNumbers(index)))));
            return false;
        }
        FScrollback.ShowFrom(index.Sheet(sheet).Row);
        return true;
    }
    case TGoToTarget::Time: {
        // A time before 1970 is negative and would wrap to a huge unsigned value; it becomes 0
        // instead.
        const auto ms =
            static_cast<std::uint64_t>(std::max<qint64>(0, target->When.toMSecsSinceEpoch()));
        bool known = false;
        auto line = FirstLineFrom(index, FScrollback.History().Source(), ms, known);
        // With times known, an empty result is final. The session starts, which are coarser, are
        // asked when no line had a time.
        if (!line && known) {
            FShowNotice(QStringLiteral("Go to: nothing was printed at %1 or later")
                            .arg(target->When.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
            return false;
        }
        if (!line)
            line = LineOfSessionAt(index, ms);
        if (!line) {
            FShowNotice(QStringLiteral("Go to: nothing was printed by %1")
                            .arg(target->When.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
            return false;
        }
        FScrollback.ShowLineAtBottom(*line);
        return true;
    }
    }
    return false;
}

bool TGoToBar::event(QEvent* event) {
    // Accepting the override makes Qt deliver Escape as a key press to this field, where
    // keyPressEvent closes it, instead of setting off a window shortcut.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void TGoToBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace lumetra
