// lumetra-printer: the program entry.
#include "PrinterUnit.h"

#include <QApplication>

namespace {

// Errors that escape an event handler end up here and are shown, not fatal.
class TApplication final : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            lumetra::HandleException(error, activeWindow());
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(lumetra::kApplicationTitle));
    QApplication::setApplicationDisplayName(QString::fromUtf8(lumetra::kApplicationTitle));
    lumetra::TPrinterForm form;
    form.show();
    return app.exec();
}
