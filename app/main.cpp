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
    // The name, not the title, names the per-user settings folder; no display name,
    // which Qt would append to the window's caption.
    QApplication::setApplicationName(QStringLiteral("lumetra-printer"));
    lumetra::TPrinterForm form;
    form.show();
    return app.exec();
}
