// Helpers for tests that drive real Qt windows.
#pragma once

#include "EventLoop.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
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
// any other dialog goes to `OnDialog`, which must close it. A dialog is answered
// each time it is shown (the print dialog is kept and shown again), once the
// event loop that shows it runs (its own, for one that is exec()ed): the answer
// waits for the dialog itself, never for a timer.
class TModalWatcher : public QObject {
  public:
    TModalWatcher() { QCoreApplication::instance()->installEventFilter(this); }
    std::vector<QString> Messages;
    std::function<void(QWidget*)> OnDialog;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            QMetaObject::invokeMethod(
                this,
                [this, shown = QPointer<QWidget>(static_cast<QWidget*>(watched))] {
                    Answer(shown);
                },
                Qt::QueuedConnection);
        return false;
    }

  private:
    void Answer(QWidget* shown) {
        // Gone or closed again before its loop ran, or not modal (a tool window).
        if (!shown || !shown->isVisible() || !shown->isModal())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(shown)) {
            Messages.push_back(box->text());
            box->accept();
        } else if (OnDialog) {
            OnDialog(shown);
        }
    }
};

} // namespace lumetra::test
