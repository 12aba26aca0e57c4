/*
 * Shows a stretch of the history in place of the live paper and moves it by keys, wheel, drag or
 * search hit. FLive tells which of the two is shown; FTop, the history row at the view's top,
 * counts only while FLive is false. Moves end in MoveTo, which returns to the live paper at the
 * bottom, or in ShowFrom, which stays in the history. Both draw through Render and report through
 * ShowStatus. Poll takes in the history's changes and keeps the same line in view.
 */
#include "Scrollback.h"

#include "LineEdges.h"

#include <QDateTime>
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
    // The callback holds a plain pointer to the doorbell, so StopHearingHistory has to remove it
    // before the doorbell is destroyed.
    FHistory.SetOnChanged([bell = FDoorbell.get()] { bell->Ring(); });
    FRedraw.setSingleShot(true);
    FRedraw.setInterval(kRedrawMs);
    connect(&FRedraw, &QTimer::timeout, this, [this] { Poll(); });
    // The first Poll, once the window is up, starts reading the earlier sessions.
    QTimer::singleShot(0, this, [this] { Poll(); });
    // The notice waits for the event loop, so it is shown after the owner has finished its own
    // setup.
    const std::string notice = FHistory.TakeNotice();
    if (!notice.empty())
        QTimer::singleShot(0, this,
                           [this, text = QString::fromStdString(notice)] { FShowNotice(text); });
}

TScrollback::~TScrollback() {
    StopHearingHistory();
    // Render gave the view a pointer into FRows; take it back before the buffer is freed.
    FView.ShowRows(nullptr);
}

void TScrollback::StopHearingHistory() {
    if (!FHearing)
        return;
    FHearing = false;
    FHistory.SetOnChanged({});
}

// The timer is not restarted while it runs, so a burst of changes gives one redraw per interval
// instead of putting it off again and again. While live, only the flag is set.
void TScrollback::Changed() {
    FChanged = true;
    if (!FLive && !FRedraw.isActive())
        FRedraw.start();
}

// A history shorter than the paper gives 0, so Home then leads to the live paper.
std::int64_t TScrollback::LastTop() const {
    return std::max<std::int64_t>(0, FHistory.Rows() - kPaperHeight);
}

bool TScrollback::Key(int key) {
    switch (key) {
    case Qt::Key_PageUp:
        MoveTo(PageBack(CurrentTop()));
        return true;
    case Qt::Key_PageDown:
        MoveTo(PageOn(CurrentTop()));
        return true;
    case Qt::Key_Up:
        MoveTo(LinesOn(CurrentTop(), -1));
        return true;
    case Qt::Key_Down:
        MoveTo(LinesOn(CurrentTop(), 1));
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

std::int64_t TScrollback::CurrentTop() const {
    return FLive ? LastTop() : FTop;
}

// A page keeps one whole line of the view before in view (the paper is a line
// and a bit taller than the step) and ends on an edge, so the top line is whole.
std::int64_t TScrollback::PageBack(std::int64_t top) const {
    const THistoryIndex& index = FHistory.Index();
    // Rounding goes towards the present top so that no line is skipped. With edges every 24 rows
    // and a step of 300, top 960 aims at 660 and lands on 672.
    const std::int64_t to = EdgeAtOrAfter(index, top - (kPaperHeight - kLineRows));
    // When rounding leaves no progress, as with a line taller than the step, go back by one edge
    // so the key still moves the view.
    return to < top ? to : EdgeAtOrBefore(index, top - 1);
}

std::int64_t TScrollback::PageOn(std::int64_t top) const {
    const THistoryIndex& index = FHistory.Index();
    // Rounding is towards the present top here too: from 960 the same step aims at 1260 and lands
    // on 1248.
    const std::int64_t to = EdgeAtOrBefore(index, top + (kPaperHeight - kLineRows));
    return to > top ? to : EdgeAfter(index, top);
}

std::int64_t TScrollback::LinesOn(std::int64_t top, std::int64_t lines) const {
    const THistoryIndex& index = FHistory.Index();
    // Starting at top - 1 makes the edge found a new one; from top itself an edge would return
    // itself and the view would stay put.
    for (; lines < 0 && top > 0; ++lines)
        top = EdgeAtOrBefore(index, top - 1);
    // The last step may pass LastTop, which MoveTo takes as reaching the live paper.
    for (; lines > 0 && top < LastTop(); --lines)
        top = EdgeAfter(index, top);
    return top;
}

void TScrollback::Wheel(int steps) {
    // Positive steps go back in the history, hence the minus sign.
    MoveTo(LinesOn(CurrentTop(), -static_cast<std::int64_t>(steps) * kWheelLines));
}

void TScrollback::ScrollBy(std::int64_t rows) {
    MoveTo(CurrentTop() + rows);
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

void TScrollback::Reveal(std::size_t line) {
    const THistoryIndex& index = FHistory.Index();
    // The line's bottom lands at or a little below the middle of the paper, since the top is moved
    // up to an edge. Near the history's start the top stops at 0 and the line sits higher.
    if (line < index.LineCount())
        ShowFrom(EdgeAtOrBefore(index, index.LineBottomRow(line) - kPaperHeight / 2));
}

void TScrollback::ShowLineAtBottom(std::size_t line) {
    const THistoryIndex& index = FHistory.Index();
    if (line < index.LineCount())
        ShowFrom(index.LineBottomRow(line) - kPaperHeight);
}

void TScrollback::ShowFrom(std::int64_t top) {
    FTop = std::clamp<std::int64_t>(top, 0, LastTop());
    // Unlike MoveTo, this leaves the live paper even at LastTop, so a hit among the newest lines
    // can be shown with its mark.
    FLive = false;
    Render();
    ShowStatus();
}

void TScrollback::SetMark(std::optional<TTextHit> mark) {
    FMark = mark;
    // While live the mark is only remembered; the next Render draws it.
    if (!FLive)
        Render();
}

void TScrollback::DrawMark() {
    const THistoryIndex& index = FHistory.Index();
    if (!FMark || index.LineCount() == 0)
        return;
    const std::size_t line = index.LineAtResume(FMark->Line);
    if (index.Line(line).Resume != FMark->Line)
        return; // its line is gone
    const int band = kDotPixels * TStreamState::Unpack(index.Line(line).State).LineDots;
    // From here on rows are counted from the view's top. The loop below clips the band to the
    // paper, because the marked line may be partly or wholly out of view.
    const std::int64_t bottom = index.LineBottomRow(line) - FTop;
    const int left = std::clamp(FMark->Column * kCellWidth, 0, kPaperWidth);
    const int right = std::clamp((FMark->Column + FMark->Cells) * kCellWidth, 0, kPaperWidth);
    for (std::int64_t y = std::max<std::int64_t>(bottom - band, 0);
         y < std::min<std::int64_t>(bottom, kPaperHeight); ++y)
        for (int x = left; x < right; ++x) {
            TPixel& p =
                FRows[static_cast<std::size_t>(y) * kPaperWidth + static_cast<std::size_t>(x)];
            // Inverting twice would bring back the plain pixels, so this must run once on freshly
            // drawn rows, as Render does.
            p = static_cast<TPixel>(kWhite - p);
        }
}

void TScrollback::Render() {
    FHistory.Render(FTop, kPaperHeight, FRows.data());
    DrawMark();
    FChanged = false;
    // Each sheet's dot rows lie as on the paper it was: whole dot rows up from its
    // bottom edge. A scaled screen draws them on that grid.
    std::vector<TRowPhase> phases;
    const THistoryIndex& index = FHistory.Index();
    for (std::size_t k = index.SheetCount() ? index.SheetAtRow(FTop) : 0; k < index.SheetCount();
         ++k) {
        const THistorySheet& sheet = index.Sheet(k);
        // A sheet that began above the view starts at 0 here. With FTop 1000, a sheet at row 900
        // with 400 rows gives from 0 and bottom 300; if a dot were 7 rows high, its phase would be
        // 300 % 7 = 6.
        const std::int64_t from = std::max<std::int64_t>(sheet.Row - FTop, 0);
        if (from >= kPaperHeight)
            break;
        const std::int64_t bottom = sheet.Row + sheet.Rows() - FTop;
        phases.push_back({static_cast<int>(from), static_cast<int>(bottom % kDotPixels)});
    }
    FView.ShowRows(FRows.data(), std::move(phases));
}

std::size_t TScrollback::LineInView() const {
    const THistoryIndex& index = FHistory.Index();
    // This is the last line that ends at or above the view's bottom, so a line cut off there is
    // not counted.
    std::size_t at = index.LineAtRow(FTop + kPaperHeight);
    // A view that ends in a stack of tear marks names the printed line above them.
    for (std::size_t sheet = index.SheetOfLine(at); sheet > 0 && index.Sheet(sheet).Blank();
         sheet = index.SheetOfLine(at))
        at = index.Sheet(sheet).FirstLine - 1;
    return at;
}

std::size_t TScrollback::SheetInView() const {
    const THistoryIndex& index = FHistory.Index();
    if (FLive || index.SheetCount() == 0)
        return index.SheetCount() == 0 ? 0 : index.SheetCount() - 1;
    return index.SheetOfLine(LineInView());
}

QString TScrollback::StatusText() const {
    if (FLive)
        return {};
    const THistoryIndex& index = FHistory.Index();
    const QLocale c(QLocale::English);
    // Printed lines are the paper's moves; each sheet's start line is not one.
    const std::size_t at = LineInView();
    const std::size_t sheet = index.SheetOfLine(at);
    const std::size_t line = at - sheet;
    const std::size_t lines = index.LineCount() - index.SheetCount();
    QString where = QStringLiteral("sheet %1 of %2")
                        .arg(c.toString(static_cast<qulonglong>(SheetNumber(index, sheet))),
                             c.toString(static_cast<qulonglong>(SheetNumbers(index))));
    if (index.SheetCount() > 0 && index.Sheet(sheet).StartedMs != 0)
        where += QStringLiteral(", ") +
                 QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(index.Sheet(sheet).StartedMs))
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return QStringLiteral("History: line %1 of %2 \u00b7 %3 \u00b7 End: back to live")
        .arg(c.toString(static_cast<qulonglong>(line)), c.toString(static_cast<qulonglong>(lines)),
             where);
}

void TScrollback::ShowStatus() {
    FShowPosition(StatusText());
}

void TScrollback::Poll() {
    if (!FLive) {
        // Keep the view on the same printed line when earlier sessions come in
        // above it or the oldest ones go.
        const THistoryIndex& index = FHistory.Index();
        // The anchor and offset must be taken before FHistory.Poll changes the index. With FTop
        // 1000 and a line bottom of 990 the offset is 10; if 5000 rows load above, the bottom
        // becomes 5990 and FTop 6000.
        const std::size_t line = index.LineAtRow(FTop);
        const TJournalPos anchor = index.LineCount() ? index.Line(line).Resume : 0;
        const std::int64_t offset = index.LineCount() ? FTop - index.LineBottomRow(line) : 0;
        if (FHistory.Poll()) {
            const std::size_t moved = index.LineAtResume(anchor);
            FTop = std::max<std::int64_t>(0, index.LineCount() ? index.LineBottomRow(moved) + offset
                                                               : 0);
            FChanged = true;
        }
        // FChanged may also have been set by Changed, so the view is redrawn even when this Poll
        // itself brought nothing.
        if (FChanged) {
            Render();
            ShowStatus();
        }
    } else {
        // The live paper is not drawn from FRows, so taking in the changes is enough.
        FHistory.Poll();
    }
    const std::string notice = FHistory.TakeNotice();
    if (!notice.empty())
        FShowNotice(QString::fromStdString(notice));
}

} // namespace lumetra
