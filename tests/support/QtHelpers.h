// Helpers for tests that drive real Qt windows.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace lumetra::test {

// Runs the event loop until `done` holds or `ms` pass; false on time-out.
template <typename Pred> bool PumpUntil(Pred done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

inline void PumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    PumpUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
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
