/*
 * Chooses whether the view follows the live paper or stays on rows drawn from the history. Scroll
 * calls meet in MoveTo, which either goes back to live or sets FTop, draws FRows and reports the
 * position. A change on the paper just sets FChanged and starts a one-shot timer while scrolled
 * back. Poll, run by that timer or by the history's doorbell, takes in news, corrects FTop and
 * draws once for several changes.
 */
#include "Scrollback.h"

#include <QLocale>

#include <algorithm>

namespace lumetra {

TScrollback::TScrollback(THistory& history, TPaperView& view,
                         std::function<void(const QString&)> showPosition,
                         std::function<void(const QString&)> showNotice)
    : FHistory(history), FView(view), FShowPosition(std::move(showPosition)),
      FShowNotice(std::move(showNotice)),
      FRows(static_cast<std::size_t>(kPaperWidth) * kPaperHeight, kWhite) {
    FDoorbell = std::make_unique<TUiDoorbell>([this] { Poll(); });
    // The callback holds a bare pointer to the doorbell, so it must be taken back before FDoorbell
    // goes; the destructor does that through StopHearingHistory.
    FHistory.SetOnChanged([bell = FDoorbell.get()] { bell->Ring(); });
    FRedraw.setSingleShot(true);
    FRedraw.setInterval(kRedrawMs);
    connect(&FRedraw, &QTimer::timeout, this, [this] { Poll(); });
    // The first Poll, once the window is up, starts reading the earlier sessions.
    QTimer::singleShot(0, this, [this] { Poll(); });
    const std::string notice = FHistory.TakeNotice();
    if (!notice.empty())
        QTimer::singleShot(0, this,
                           [this, text = QString::fromStdString(notice)] { FShowNotice(text); });
}

TScrollback::~TScrollback() {
    StopHearingHistory();
    // The view was given a pointer into FRows and must let go of it before the vector is
    // destroyed.
    FView.ShowRows(nullptr);
}

void TScrollback::StopHearingHistory() {
    if (!FHearing)
        return;
    FHearing = false;
    FHistory.SetOnChanged({});
}

void TScrollback::Changed() {
    FChanged = true;
    // A running timer is not started again, so a steady stream of bytes cannot keep putting the
    // redraw off.
    if (!FLive && !FRedraw.isActive())
        FRedraw.start();
}

std::int64_t TScrollback::LastTop() const {
    // A history shorter than the paper gives 0, not a negative row.
    return std::max<std::int64_t>(0, FHistory.Rows() - kPaperHeight);
}

bool TScrollback::Key(int key) {
    switch (key) {
    case Qt::Key_PageUp:
        ScrollBy(-(kPaperHeight - kLineRows));
        return true;
    case Qt::Key_PageDown:
        ScrollBy(kPaperHeight - kLineRows);
        return true;
    case Qt::Key_Up:
        ScrollBy(-kLineRows);
        return true;
    case Qt::Key_Down:
        ScrollBy(kLineRows);
        return true;
    case Qt::Key_Home:
        Home();
        return true;
    case Qt::Key_End:
        End();
        return true;
    default:
        return false;
    }
}

void TScrollback::Wheel(int steps) {
    ScrollBy(-static_cast<std::int64_t>(steps) * kWheelLines * kLineRows);
}

void TScrollback::ScrollBy(std::int64_t rows) {
    // FTop is stale while live, so a move from there starts at the last page.
    MoveTo((FLive ? LastTop() : FTop) + rows);
}

void TScrollback::Home() {
    MoveTo(0);
}

void TScrollback::End() {
    MoveTo(LastTop());
}

void TScrollback::MoveTo(std::int64_t top) {
    // The history's bottom is the live paper: reaching it follows the paper again.
    if (top >= LastTop()) {
        if (!FLive) {
            FLive = true;
            FView.ShowRows(nullptr);
            ShowStatus();
        }
        return;
    }
    FTop = std::max<std::int64_t>(0, top);
    FLive = false;
    Render();
    ShowStatus();
}

void TScrollback::Render() {
    FHistory.Render(FTop, kPaperHeight, FRows.data());
    FChanged = false;
    FView.ShowRows(FRows.data());
}

QString TScrollback::StatusText() const {
    if (FLive)
        return {};
    const THistoryIndex& index = FHistory.Index();
    const QLocale c(QLocale::English);
    // Printed lines are the paper's moves; each sheet's start line is not one.
    const std::size_t at = index.LineAtRow(FTop + kPaperHeight);
    // Indexes count from 0: index 5 on the second sheet has six lines up to it, two of them start
    // lines, and 5 - 1 gives 4.
    const std::size_t line = at - index.SheetOfLine(at);
    const std::size_t lines = index.LineCount() - index.SheetCount();
    return QStringLiteral("History: line %1 of %2 \u00b7 End: back to live")
        .arg(c.toString(static_cast<qulonglong>(line)), c.toString(static_cast<qulonglong>(lines)));
}

void TScrollback::ShowStatus() {
    FShowPosition(StatusText());
}

void TScrollback::Poll() {
    if (!FLive) {
        // Keep the view on the same printed line when earlier sessions come in
        // above it or the oldest ones go.
        const THistoryIndex& index = FHistory.Index();
        // Taken before FHistory.Poll, which can renumber rows and lines. With FTop 1000 and the
        // line's bottom at 1010 the offset is -10; if that bottom moves to 5010, FTop becomes
        // 5000.
        const std::size_t line = index.LineAtRow(FTop);
        const TJournalPos anchor = index.LineCount() ? index.Line(line).Resume : 0;
        const std::int64_t offset = index.LineCount() ? FTop - index.LineBottomRow(line) : 0;
        if (FHistory.Poll()) {
            const std::size_t moved = index.LineAtResume(anchor);
            FTop = std::max<std::int64_t>(0, index.LineCount() ? index.LineBottomRow(moved) + offset
                                                               : 0);
            FChanged = true;
        }
        if (FChanged) {
            Render();
            ShowStatus();
        }
    } else {
        FHistory.Poll();
    }
    const std::string notice = FHistory.TakeNotice();
    if (!notice.empty())
        FShowNotice(QString::fromStdString(notice));
}

} // namespace lumetra
