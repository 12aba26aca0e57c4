// Scrollback over the paper: the window's side of the history.
//
// The window makes one TScrollback when the core keeps a history and lets it
// listen to the core's paper events (after the paper and the history have them);
// it forwards the scroll keys and wheel steps over the paper. While the view is
// live the paper view shows the live paper exactly as without a history; once the
// user scrolls back it shows rendered history rows, stays on them while bytes
// come in, and the status bar says where it is. End, scrolling to the bottom or a
// clear return to the live paper. It takes in what the history's threads have
// done when they ring for it, and redraws a scrolled-back view when bytes came;
// nothing runs while nothing happens. UI thread only; the window owns it. It
// refers to the history (the core's) and the view: the view outlives it, the
// history may not (the core's teardown ends it), so the window stops it hearing
// the history first.
#pragma once

#include "app/window/PaperView.h"
#include "core/PrinterCore.h"
#include "core/UiDoorbell.h"
#include "journal/History.h"
#include "printout/TextSearch.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra {

class TScrollback final : public QObject, public TPaperListener {
  public:
    static constexpr int kLineRows = kDotPixels * 8; // the tallest line: a page keeps one in view
    static constexpr int kRedrawMs = 100; // a scrolled-back view redraws at most this often
    static constexpr int kWheelLines = 3;

    // `showPosition` shows where the view is after each move (an empty text once
    // it is live again); `showNotice` shows a passing notice (a journal that
    // cannot be kept or written).
    TScrollback(THistory& history, TPaperView& view,
                std::function<void(const QString&)> showPosition,
                std::function<void(const QString&)> showNotice);
    ~TScrollback() override;

    // The live paper's events: while scrolled back the rows shown are drawn
    // again soon (once for a burst); a clear returns the view to the live paper.
    void PaperByte(std::uint8_t) override { Changed(); }
    void PaperAdvanced() override { Changed(); }
    void PaperCleared() override { End(); }

    // Qt key codes: PageUp, PageDown, Up, Down, Home, End. True when used. Each
    // leaves a whole line at the top edge: Up and Down move by one printed line,
    // a page by as many whole lines as leave one line of the view before in view.
    bool Key(int key);
    void Wheel(int steps);            // positive: back in time
    void ScrollBy(std::int64_t rows); // negative: back in time
    void Home();
    void End();
    // Brings history line `line` (an index line) into the view, a little above
    // its middle, and stays scrolled back even where that is the live paper's
    // place, so that a mark on it shows.
    void Reveal(std::size_t line);
    // Shows history line `line` at the bottom edge of the view (where the
    // status counts from), or history row `top` at its top; scrolled back, as
    // Reveal.
    void ShowLineAtBottom(std::size_t line);
    void ShowFrom(std::int64_t top);
    // The cells of a found text, inverted wherever the view shows its line;
    // none with nullopt.
    void SetMark(std::optional<TTextHit> mark);

    bool Live() const { return FLive; }
    // History row at the top of the view, live or not.
    std::int64_t ViewTop() const { return CurrentTop(); }
    // History row at the top of the view (meaningful while not live).
    std::int64_t TopRow() const { return FTop; }
    // The rows the view shows while not live (kPaperWidth x kPaperHeight).
    const std::vector<TPixel>& ViewRows() const { return FRows; }
    QString StatusText() const;
    // The sheet the view shows, the one the status bar names: the sheet of the
    // line at the view's bottom edge (below a stack of tear marks, the printed
    // sheet above them); the last sheet while live. The sheet that copying,
    // saving and printing "the sheet" take. The history has a sheet.
    std::size_t SheetInView() const;
    THistory& History() { return FHistory; }
    // Takes in what the journal's threads have done; their ring calls it.
    void Poll();
    // The history's threads no longer ring; the window calls it before the
    // core's teardown ends the history (the destructor does it otherwise).
    void StopHearingHistory();

  private:
    void Changed();
    std::int64_t LastTop() const;
    std::int64_t CurrentTop() const; // the live paper's place while live
    // Where a page, or `lines` lines (negative: back), from `top` leads: always
    // the top edge of a whole line.
    std::int64_t PageBack(std::int64_t top) const;
    std::int64_t PageOn(std::int64_t top) const;
    std::int64_t LinesOn(std::int64_t top, std::int64_t lines) const;
    void MoveTo(std::int64_t top);
    void Render();
    void DrawMark();
    void ShowStatus();
    // The printed line the status bar names while scrolled back.
    std::size_t LineInView() const;

    THistory& FHistory;
    TPaperView& FView;
    std::function<void(const QString&)> FShowPosition;
    std::function<void(const QString&)> FShowNotice;
    std::unique_ptr<TUiDoorbell> FDoorbell; // the history's threads have news
    QTimer FRedraw;                         // bytes came while scrolled back
    bool FHearing = true;                   // the history rings FDoorbell
    bool FLive = true;
    bool FChanged = false;
    std::int64_t FTop = 0;
    std::vector<TPixel> FRows;
    std::optional<TTextHit> FMark;
};

} // namespace lumetra
