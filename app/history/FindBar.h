// The find field over the bottom edge of the paper (Ctrl+F): typing searches the
// whole history (HistorySearch.h), the view goes to the hit, the hit's cells are
// marked, and the status bar says which hit of how many and on which line.
// Enter or F3 goes to the next older hit, Shift+Enter or Shift+F3 to the next
// newer one; Escape closes the field while it has the focus (and only then: the
// window's Escape closes the window otherwise).
//
// UI thread only. A child of the window, hidden until opened; it refers to the
// window's scrollback, which outlives it.
#pragma once

#include "HistorySearch.h"
#include "Scrollback.h"

#include <QLineEdit>

#include <functional>
#include <optional>

namespace lumetra {

class TFindBar final : public QLineEdit {
  public:
    // `place` is the paper's geometry in the parent; `showStatus` shows the
    // find's state (an empty text when it closes).
    TFindBar(TScrollback& scrollback, const QRect& place, QWidget* parent,
             std::function<void(const QString&)> showStatus);
    ~TFindBar() override;

    void Open();  // shows the field with its text selected, focused
    void Close(); // hides it, ends the search and the mark
    void Older(); // the next older hit (the first one if none is chosen)
    void Newer();
    bool IsOpen() const { return isVisible(); }

    THistorySearch& Search() { return FSearch; }
    // The hit shown, if any.
    std::optional<TTextHit> Current() const { return FCurrent; }
    QString StatusText() const;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Restart();
    void Changed(); // hits came in
    void Select(std::size_t k);
    void SelectOrder(std::size_t order, bool skipped);
    void Step(bool older); // Older, Newer
    void ShowStatus();

    TScrollback& FScrollback;
    THistorySearch FSearch;
    std::function<void(const QString&)> FShowStatus;
    std::optional<TTextHit> FCurrent;
    // Where the current hit is in the order found: its place among the hits
    // moves while newer ones come in, and it may no longer be kept.
    std::size_t FCurrentOrder = 0;
    bool FSkipped = false; // the last step passed over hits not kept
};

} // namespace lumetra
