// Qt's GUI side for a tool that prints or draws pictures but shows nothing: Qt's
// printer needs a QGuiApplication. Where the system's own platform plugin needs a
// display (X11, Wayland), the tool uses the offscreen one unless QT_QPA_PLATFORM
// names another; Windows keeps its own plugin, which is the only one its zip
// ships. Made once on the main thread, before any printer.
#pragma once

#include <QGuiApplication>

#include <memory>

namespace lumetra {

class TPrintingGui {
  public:
    // `argv0` is the program's name as main() was given it; it must live as long
    // as the object.
    explicit TPrintingGui(char* argv0);
    ~TPrintingGui();
    TPrintingGui(const TPrintingGui&) = delete;
    TPrintingGui& operator=(const TPrintingGui&) = delete;

  private:
    int FArgc = 1;
    char* FArgv[2];
    std::unique_ptr<QGuiApplication> FApp;
};

// Sets the platform plugin a printing tool uses by default (see above).
void ChoosePrintingPlatform();

} // namespace lumetra
