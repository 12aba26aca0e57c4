// lumetra-printer: the program entry.
#include "AppIcon.h"
#include "CloseSignals.h"
#include "CommandLine.h"
#include "ProjectInfo.h"
#include "SingleInstance.h"
#include "app/window/PrinterUnit.h"
#include "app/window/Warnings.h"

#include <QApplication>
#include <QPointer>

#include <iostream>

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
    // --help and --version are answered before Qt looks for a display.
    lumetra::TCommandLine options;
    if (const auto status = lumetra::AnswerCommandLine(argc, argv, std::cout, std::cerr, options))
        return *status;
    TApplication app(argc, argv);
    // The name, not the title, names the per-user settings folder; no display name,
    // which Qt would append to the window's caption.
    QApplication::setApplicationName(QStringLiteral("lumetra-printer"));
    QApplication::setWindowIcon(lumetra::ApplicationIcon());
    // Lets the desktop match the window to its menu entry (Wayland's app id).
    QGuiApplication::setDesktopFileName(QString::fromUtf8(lumetra::kDesktopId));
    // Before the window: a signal during its construction (in a message box's loop)
    // closes it once it is up. From the signal on nobody may be there to close a
    // box: warnings go to standard error, and the boxes open now are closed.
    bool closeRequested = false;
    const lumetra::TCloseSignals closeSignals([&closeRequested] {
        lumetra::WarnWithoutBoxes();
        closeRequested = true;
        QApplication::closeAllWindows();
    });
    // One window per settings file: a second copy on the same file brings the
    // first to the front and ends.
    const std::filesystem::path settingsFile =
        options.Settings ? *options.Settings : lumetra::DefaultSettingsFile();
    lumetra::TSingleInstance instance(settingsFile);
    if (!instance.First())
        return 0;
    lumetra::TRunSettings run;
    run.Port = options.Port;
    run.Baud = options.Baud;
    // Cleared when the window goes, so that a request during teardown finds none.
    QPointer<lumetra::TPrinterForm> shown;
    instance.OnRaise = [&shown] {
        if (!shown)
            return;
        if (shown->isMinimized())
            shown->showNormal();
        shown->raise();
        shown->activateWindow();
    };
    lumetra::TPrinterForm form(settingsFile, "/dev", run, instance.OthersRunning());
    shown = &form;
    instance.Publish(form);
    if (closeRequested)
        return 0; // the window's teardown runs as after a close
    form.show();
    return app.exec();
}
