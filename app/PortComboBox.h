// The port list: a drop-down list that fills itself with the ports present each
// time it opens (OnOpening), and that the mouse wheel never changes while it is
// closed, so a scroll over the window cannot switch ports. It knows whether it is
// dropped down when an entry is chosen (Qt hides the list before it reports the
// choice), and its entries have a fixed height.
// UI thread only.
#pragma once

#include <QComboBox>

#include <functional>

namespace lumetra {

class TPortComboBox final : public QComboBox {
  public:
    explicit TPortComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}
    std::function<void()> OnOpening; // refills the entries before the list shows

    void showPopup() override;
    void hidePopup() override;
    // True from the list's opening until the choice made in it has been reported.
    bool DroppedDown() const { return FDroppedDown; }
    // Every entry `pixels` high.
    void SetItemHeight(int pixels);

  protected:
    void wheelEvent(QWheelEvent* event) override;

  private:
    bool FDroppedDown = false;
};

} // namespace lumetra
