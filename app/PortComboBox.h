// The port list: a drop-down list that fills itself with the ports present each
// time it opens (OnOpening), and that the mouse wheel never changes while it is
// closed, so a scroll over the window cannot switch ports.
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

  protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace lumetra
