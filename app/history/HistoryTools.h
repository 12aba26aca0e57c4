// The window's tools over the history: the scrollback over the paper, the find
// field (Ctrl+F, F3, Shift+F3), the go-to field (Ctrl+G), the position bar over
// the paper's right edge, and the lines chosen by a drag over the paper. They
// exist only while the core keeps a history; without one their keys, the drag
// and the wheel over the paper do nothing, and the paper is the live paper alone.
//
// UI thread only. The window owns its tools and makes them once its controls and
// settings are in place: the scrollback then hears the core's paper events after
// the history and before the paper view. The tools refer to the core's history,
// the paper view and the status bar. The core's teardown ends the history, so the
// window calls StopHearingHistory before it and destroys the tools after it.
#pragma once

#include "LineSelection.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QWidget;

namespace lumetra {

class TFindBar;
class TGoToBar;
class TPaperView;
class TPositionIndicator;
class TPrinterCore;
class TScrollback;
class TStatusBar;

// How long a notice from the history or the settings file stays in the status bar.
inline constexpr int kLongNoticeMs = 15000;

class THistoryTools {
  public:
    // Sets up the paper's press, drag, highlight and wheel for the tools.
    THistoryTools(TPrinterCore& core, QWidget& window, TPaperView& paper, TStatusBar& bar);
    ~THistoryTools();
    THistoryTools(const THistoryTools&) = delete;
    THistoryTools& operator=(const THistoryTools&) = delete;

    // Connects the window's actions for the tools (WindowActions.h): find
    // (Ctrl+F, F3, Shift+F3), go to (Ctrl+G) and the scroll keys (Page Up, Page
    // Down, Up, Down, Home, End); find and go to are off without a history.
    void AddActions();
    // Before the core's teardown, which ends the history.
    void StopHearingHistory();

    // Each is null without a history.
    TScrollback* Scrollback() { return FScrollback.get(); }
    TFindBar* FindBar() { return FFind.get(); }
    TGoToBar* GoToBar() { return FGoTo.get(); }
    TPositionIndicator* PositionIndicator() { return FPosition.get(); }

    // The lines dragged over, in history rows; none without a history.
    std::optional<TLineSelection::TRows> SelectedRows() const;
    void ClearSelection() { FSelection.Clear(); }

  private:
    void ConnectPaper();

    QWidget& FWindow;
    TPaperView& FPaper;
    TStatusBar& FBar;
    std::unique_ptr<TScrollback> FScrollback;
    std::unique_ptr<TFindBar> FFind;
    std::unique_ptr<TPositionIndicator> FPosition;
    std::unique_ptr<TGoToBar> FGoTo;
    TLineSelection FSelection; // lines dragged over
    int FPressY = 0;
    std::int64_t FPressRow = 0;
    bool FDragging = false;
};

} // namespace lumetra
