// Helpers for tests that drive real Qt windows.
#pragma once

#include "EventLoop.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace lumetra::test {

// What `widget` itself paints, without the overlays over it (its children:
// the find field, the history's position bar), as RGB32.
inline QImage OwnPixels(QWidget& widget) {
    QImage pixels(widget.size(), QImage::Format_RGB32);
    pixels.fill(Qt::black);
    widget.render(&pixels, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return pixels;
}

// Answers modal dialogs as they come up: message boxes are recorded and closed;
// any other dialog goes to `OnDialog`, which must close it.
class TModalWatcher {
  public:
    TModalWatcher() {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Look(); });
        FTimer.start();
    }
    std::vector<QString> Messages;
    std::function<void(QWidget*)> OnDialog;

  private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == FHandled)
            return;
        FHandled = modal;
        // A dialog that is shown again (the print dialog is kept) is answered again.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            QObject::connect(
                dialog, &QDialog::finished, dialog, [this] { FHandled = nullptr; },
                Qt::SingleShotConnection);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            Messages.push_back(box->text());
            box->accept();
        } else if (OnDialog) {
            OnDialog(modal);
        }
    }
    QTimer FTimer;
    QPointer<QWidget> FHandled;
};

} // namespace lumetra::test
