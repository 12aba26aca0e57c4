// Qt's GUI side for lumetra-render's printing: the PDF printer needs a
// QGuiApplication though nothing is shown. Every option that prints starts it
// through here, once, on the main thread; it lives until the object goes.
#pragma once

#include <QGuiApplication>

#include <optional>

namespace lumetra::tool {

class TPrintingGui {
  public:
    // `argv` must outlive this object (Qt keeps it).
    explicit TPrintingGui(char** argv) : FArgv(argv) {}
    // Starts the GUI side unless it runs already.
    void Start() {
        if (FApp)
            return;
        ChoosePlatform();
        FApp.emplace(FArgc, FArgv);
    }

  private:
    // POSIX: the offscreen platform plugin unless QT_QPA_PLATFORM names another,
    // so that no display is needed. Windows: the system's own plugin, the one the
    // zip ships, which needs no window either.
    static void ChoosePlatform();

    int FArgc = 1;
    char** FArgv;
    std::optional<QGuiApplication> FApp;
};

} // namespace lumetra::tool
