/*
 * Chooses the platform plugin first, because QGuiApplication reads the choice when constructed.
 */
#include "PrintingGui.h"

namespace lumetra {

TPrintingGui::TPrintingGui(char* argv0) : FArgv{argv0, nullptr} {
    ChoosePrintingPlatform();
    FApp = std::make_unique<QGuiApplication>(FArgc, FArgv);
}

TPrintingGui::~TPrintingGui() = default;

} // namespace lumetra
