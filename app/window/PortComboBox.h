// The port list: a drop-down list that fills itself with the ports present each
// time it opens (OnOpening), and that the mouse wheel never changes while it is
// closed, so a scroll over the window cannot switch ports. Its entries have a
// fixed height. While it has the focus it keeps its arrow keys (they choose a
// port), whatever the window's shortcuts say, and leaves the window every other
// key that Qt's list would use: Page Up, Page Down, Home and End never change
// the port, nor does a key with Ctrl. While it is open, its keys are its own:
// the arrows, Enter and Escape work in the open list, and never reach the
// window's shortcuts (Qt gives those the keys of a popup of the window).
// UI thread only.
#pragma once

#include <QComboBox>

#include "serial/PortList.h"

#include <functional>
#include <string>
#include <vector>

namespace lumetra {

class TPortComboBox final : public QComboBox {
  public:
    explicit TPortComboBox(QWidget* parent = nullptr);
    std::function<void()> OnOpening; // refills the entries before the list shows

    void showPopup() override;
    // Every entry `pixels` high.
    void SetItemHeight(int pixels);

    // The entries: `ports`, then each of `ownNames` (named by hand, the one in
    // use) that is none of them.
    void Fill(const std::vector<TPortEntry>& ports, const std::vector<std::string>& ownNames);
    // Chooses the entry for `name` (without regard to case; none for an empty
    // name), unless the list is open.
    void ShowChosen(const std::string& name);
    // What the entry for `name` shows ("" when there is none).
    std::string EntryText(const std::string& name) const;
    // The port name the current entry stands for.
    std::string ChosenName() const;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    int IndexOf(const std::string& name) const;
};

} // namespace lumetra
