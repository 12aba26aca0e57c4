// The "go to" field over the bottom edge of the paper (Ctrl+G): a printed line
// number ("1234"), a sheet ("sheet 12" or "s12"), or a date and time
// ("2026-12-24 09:12", "2026-12-24 09:12:30", or "09:12" for today); Enter goes
// there, Escape closes the field while it has the focus. A time goes to the first
// line printed at that time or later, as lumetra-render --since starts; in a
// history that knows no line's time, to the first line of the last program
// start at or before it.
//
// UI thread only. A child of the window, hidden until opened; it refers to the
// window's scrollback, which outlives it.
#pragma once

#include "Scrollback.h"

#include <QDateTime>
#include <QLineEdit>

#include <functional>
#include <optional>

namespace lumetra {

struct TGoToTarget {
    enum TKind { Line, Sheet, Time } Kind = Line;
    std::uint64_t Number = 0; // printed line or sheet, from 1
    QDateTime When;           // local time
};

// What `text` names, or nothing when it names nothing; `today` completes a
// time without a date.
std::optional<TGoToTarget> ParseGoTo(const QString& text, const QDate& today);

// The index line whose printed number (as the status counts: sheet starts are
// not printed lines) is `number`, or nothing past the last.
std::optional<std::size_t> IndexLineOfPrinted(const THistoryIndex& index, std::uint64_t number);

class TGoToBar final : public QLineEdit {
  public:
    TGoToBar(TScrollback& scrollback, const QRect& place, QWidget* parent,
             std::function<void(const QString&)> showNotice);

    void Open();
    void Close();
    // Goes where `text` says; false (with a notice) when it names nothing there.
    bool Go(const QString& text);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    TScrollback& FScrollback;
    std::function<void(const QString&)> FShowNotice;
};

} // namespace lumetra
