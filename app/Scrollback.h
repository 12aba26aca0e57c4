// Scrollback over the paper: the window's side of the history.
//
// The window makes one TScrollback when the core keeps a history and lets it
// listen to the core's paper events (after the paper and the history have them);
// it forwards the scroll keys and wheel steps over the paper. While the view is
// live the paper view shows the live paper exactly as without a history; once the
// user scrolls back it shows rendered history rows, stays on them while bytes
// come in, and the status bar says where it is. End, scrolling to the bottom or a
// clear return to the live paper. It also polls the history for what its threads
// have done, only while there can be something (see Poll). UI thread only; the window owns it, and
// it refers to the history (the core's) and the view, which outlive it.
#pragma once

#include "PaperView.h"
#include "PrinterCore.h"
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
    static constexpr int kWheelLines = 3;

    // `showPosition` shows where the view is after each move (an empty text once
    // it is live again); `showNotice` shows a passing notice (a journal that
    // cannot be kept or written).
    TScrollback(THistory& history, TPaperView& view,
                std::function<void(const QString&)> showPosition,
                std::function<void(const QString&)> showNotice);
    ~TScrollback() override;

    // The live paper's events: while scrolled back the rows shown are drawn
    // again at the next poll; a clear returns the view to the live paper.
    void PaperByte(std::uint8_t) override { Changed(); }
    void PaperAdvanced() override { Changed(); }
    void PaperCleared() override {
        Changed();
        End();
    }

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
    THistory& History() { return FHistory; }
    // Takes in what the journal's threads have done; the form's timer calls it
    // while earlier sessions load and for a while after the paper last changed
    // (the writer's failures and dropped segments follow appends), and stops:
    // an idle window wakes for nothing.
    void Poll();
    bool Polling() const { return FPoll.isActive(); }

  private:
    std::int64_t LastTop() const;
    void Changed();                  // the paper changed: drawn again, and the poll goes on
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

    THistory& FHistory;
    TPaperView& FView;
    std::function<void(const QString&)> FShowPosition;
    std::function<void(const QString&)> FShowNotice;
    QTimer FPoll;
    bool FLive = true;
    bool FChanged = false;
    int FQuietPolls = 0; // polls in a row with nothing to take in
    std::int64_t FTop = 0;
    std::vector<TPixel> FRows;
    std::optional<TTextHit> FMark;
};

} // namespace lumetra
