/*
 * Builds the scrollback, find field, position bar and go-to field around one history, and routes
 * the paper's mouse events and the window's commands to them. The paper's handlers are set even
 * without a history, so they and the command handlers test for the tools before using them.
 * Presses and drags become history rows by adding the view's top, and FSelection keeps the chosen
 * lines. The scrollback reports each change of place through a callback that updates the status
 * bar and the position bar together.
 */
#include "HistoryTools.h"

#include "FindBar.h"
#include "GoToBar.h"
#include "PositionIndicator.h"
#include "Scrollback.h"
#include "app/window/PaperView.h"
#include "app/window/StatusBar.h"
#include "app/window/WindowActions.h"
#include "core/PrinterCore.h"
#include "journal/JournalTimes.h"

#include <algorithm>
#include <cstdlib>

namespace lumetra {

namespace {
constexpr int kDragRows = 4; // a press that moves less is a click, not a drag

// The line whose band holds history row `row`, if one does (not a tear, not
// the blank paper above a sheet's first line).
std::optional<std::size_t> LineAtBand(const THistoryIndex& index, std::int64_t row) {
    if (index.LineCount() == 0 || row < 0 || row >= index.Rows())
        return std::nullopt;
    std::size_t i = index.LineAtRow(row);
    // When line i ends at or above the row, the row can only belong to the next line. With bottoms
    // at 24 and 48, row 30 first gives the line ending at 24 and then moves on to the one ending
    // at 48.
    if (index.LineBottomRow(i) <= row) {
        if (i + 1 >= index.LineCount())
            return std::nullopt;
        ++i;
    }
    const int band = kDotPixels * TStreamState::Unpack(index.Line(i).State).LineDots;
    // A row above the band is blank paper. A line on another sheet than the row means the row lies
    // past the last line of its own sheet, so the next sheet's line must not answer for it.
    if (row < index.LineBottomRow(i) - band || index.SheetOfLine(i) != index.SheetAtRow(row))
        return std::nullopt;
    return i;
}
} // namespace

THistoryTools::THistoryTools(TPrinterCore& core, QWidget& window, TPaperView& paper,
                             TStatusBar& bar)
    : FWindow(window), FPaper(paper), FBar(bar) {
    ConnectPaper();
    THistory* history = core.History();
    if (!history)
        return;
    FScrollback = std::make_unique<TScrollback>(
        *history, paper,
        [this](const QString& position) {
            FBar.ShowHistoryPosition(position);
            // The scrollback is made before the position bar, so this callback can exist while
            // FPosition is still null.
            if (FPosition)
                FPosition->Update();
        },
        [this](const QString& text) { FBar.showMessage(text, kLongNoticeMs); });
    core.Listen(*FScrollback);
    FFind = std::make_unique<TFindBar>(*FScrollback, paper.geometry(), &window,
                                       [this](const QString& text) {
                                           if (text.isEmpty())
                                               FBar.clearMessage();
                                           else
                                               FBar.showMessage(text);
                                       });
    FPosition = std::make_unique<TPositionIndicator>(*FScrollback, &paper);
    FGoTo =
        std::make_unique<TGoToBar>(*FScrollback, paper.geometry(), &window,
                                   [this](const QString& text) { FBar.showMessage(text, 5000); });
}

// The find field, position bar and go-to field refer to the scrollback. They are declared after
// it, so they are destroyed before it.
THistoryTools::~THistoryTools() {
    // The paper outlives the tools.
    FPaper.OnPress = nullptr;
    // These handlers capture `this`; one left in place would be called on a destroyed object.
    FPaper.OnDrag = nullptr;
    FPaper.Highlight = nullptr;
    FPaper.OnWheel = nullptr;
    FPaper.LineTip = nullptr;
}

void THistoryTools::ConnectPaper() {
    // A drag selects whole lines; a click alone changes nothing.
    FPaper.OnPress = [this](int y) {
        FPressY = y;
        // The row is taken at the press, so the selection starts on the pressed line even if the
        // view scrolls before the drag is recognised.
        FPressRow = FScrollback ? FScrollback->ViewTop() + y : 0;
        FDragging = false;
    };
    FPaper.OnDrag = [this](int y) {
        // A press at 100 ignores a move to 103 and starts dragging at 104. Once FDragging is set,
        // coming back close to the press still changes the selection.
        if (!FScrollback || (!FDragging && std::abs(y - FPressY) < kDragRows))
            return;
        const THistoryIndex& index = FScrollback->History().Index();
        if (!FDragging)
            FSelection.Begin(index, FPressRow);
        FDragging = true;
        FSelection.Extend(index, FScrollback->ViewTop() + y);
        FPaper.update();
    };
    FPaper.Highlight = [this]() -> std::pair<int, int> {
        const auto rows = SelectedRows();
        if (!rows)
            return {0, 0};
        const std::int64_t top = FScrollback->ViewTop();
        // A selection from row 950 to 1040 under a view top of 1000 gives 0 and 40. One wholly
        // outside the view clamps to two equal ends, an empty band.
        return {static_cast<int>(std::clamp<std::int64_t>(rows->Top - top, 0, kPaperHeight)),
                static_cast<int>(std::clamp<std::int64_t>(rows->Bottom - top, 0, kPaperHeight))};
    };
    // The tooltip tells when the line under the pointer was printed, where the
    // journal knows.
    FPaper.LineTip = [this](int y) -> QString {
        if (!FScrollback || !FScrollback->History().Source())
            return {};
        THistory& history = FScrollback->History();
        const auto line = LineAtBand(history.Index(), FScrollback->ViewTop() + y);
        if (!line)
            return {};
        TTimeCursor times(*history.Source());
        const auto when = times.At(history.Index().Line(*line).Resume);
        if (!when)
            return {};
        return QStringLiteral("Printed %1").arg(QString::fromStdString(FormatLocalTime(*when)));
    };
    FPaper.OnWheel = [this](int steps) {
        if (FScrollback)
            FScrollback->Wheel(steps);
    };
}

void THistoryTools::AddActions() {
    const auto on = [this](TCommand command, std::function<void()> handler) {
        OnWindowAction(FWindow, command, std::move(handler));
    };
    // Both fields are made for the same place over the paper, so opening one closes the other.
    on(TCommand::Find, [this] {
        if (FGoTo)
            FGoTo->Close();
        if (FFind)
            FFind->Open();
    });
    on(TCommand::GoTo, [this] {
        if (FFind && FFind->IsOpen())
            FFind->Close();
        if (FGoTo)
            FGoTo->Open();
    });
    on(TCommand::FindOlder, [this] {
        if (FFind)
            FFind->Older();
    });
    on(TCommand::FindNewer, [this] {
        if (FFind)
            FFind->Newer();
    });
    // Without a history there is nothing to find or go to.
    for (const TCommand command :
         {TCommand::Find, TCommand::GoTo, TCommand::FindOlder, TCommand::FindNewer})
        WindowAction(FWindow, command).setEnabled(FScrollback != nullptr);
    // The scroll keys, without a history too: in the port list Page Up, Page Down,
    // Home and End never change the port.
    const struct {
        TCommand Command;
        int Key;
    } moves[] = {{TCommand::PageBack, Qt::Key_PageUp}, {TCommand::PageOn, Qt::Key_PageDown},
                 {TCommand::LineBack, Qt::Key_Up},     {TCommand::LineOn, Qt::Key_Down},
                 {TCommand::FirstLine, Qt::Key_Home},  {TCommand::LivePaper, Qt::Key_End}};
    // The key is captured by value because the handler runs long after this loop and its table are
    // gone.
    for (const auto& move : moves)
        on(move.Command, [this, key = move.Key] {
            if (FScrollback)
                FScrollback->Key(key);
        });
}

void THistoryTools::StopHearingHistory() {
    if (FScrollback)
        FScrollback->StopHearingHistory();
}

std::optional<TLineSelection::TRows> THistoryTools::SelectedRows() const {
    if (!FScrollback)
        return std::nullopt;
    // The rows are worked out from the present index at each call, since loading earlier sessions
    // shifts them.
    return FSelection.Rows(FScrollback->History().Index());
}

} // namespace lumetra
