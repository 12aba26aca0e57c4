// The window's status bar: one text per place, never two drawn over each other.
//
//   - At the left, the port's connection state (PortState).
//   - Beside it, the history position while the view is scrolled back
//     (HistoryPosition), else the fixed hint (Hint).
//   - A passing message (QStatusBar::showMessage: "Copied 22 lines", a notice at
//     start-up) takes the whole bar while it lasts, in a label of its own
//     (Message); the others come back when it ends. The bar itself paints no text.
//
// A text that does not fit its place is shortened at a word boundary, ending in
// "…", and every place has its whole text as its tooltip (the port state's
// text is shortened by the window, which knows which part matters most).
// QLabel::text() is what the place shows.
//
// UI thread only. The window owns the bar (a child widget); the bar owns its
// labels.
#pragma once

#include <QStatusBar>

class QFontMetrics;
class QLabel;

namespace lumetra {

// `text` as it fits into `width` pixels: whole, or cut after a word (a part
// between " · " first, else any word) and ended with "…"; just "…" when not even
// the first word fits.
QString FitAtWordBoundary(const QString& text, const QFontMetrics& metrics, int width);

class TStatusBar final : public QStatusBar {
  public:
    TStatusBar(const QString& hint, QWidget* parent);

    QLabel* PortState() const { return FPortState; }
    QLabel* HistoryPosition() const;
    QLabel* Hint() const;
    QLabel* Message() const;

    // The port's connection state: a long device name gives way in the middle, so
    // that the state stays in view; the whole text is the tooltip.
    void ShowPortState(const QString& text);
    // Where the view is in the history; empty while it is live (the hint shows).
    void ShowHistoryPosition(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    class TPlace;
    void Arrange(); // who shows, after each change of message or position

    QLabel* FPortState = nullptr;
    TPlace* FHistory = nullptr;
    TPlace* FHint = nullptr;
    TPlace* FMessage = nullptr;
};

} // namespace lumetra
