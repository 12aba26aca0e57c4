#include "PortControls.h"

#include "PortComboBox.h"
#include "StatusBar.h"
#include "serial/PortList.h"
#include "serial/PortStatus.h"
#include "serial/SerialPort.h"

namespace lumetra {

TPortControls::TPortControls(TPortComboBox& list, TStatusBar& bar, TSerialPort& port,
                             std::string settingsPort)
    : FList(list), FBar(bar), FPort(port), FSettingsPort(std::move(settingsPort)) {
    FList.OnOpening = [this] { FillList(); };
}

void TPortControls::FillList() {
    // A port named by hand in the settings file is offered too, for the whole
    // session: a failed pick of another port must not lose it. So is the one in use.
    FList.Fill(ListPorts(FPort.DeviceFolder), {FSettingsPort, FPort.PortName});
    ShowStatus();
}

void TPortControls::ShowStatus() {
    const TPortStatus status = FPort.Status();
    // The port in use is chosen in the list; a port that failed to open is not.
    const bool inUse = status.State == TPortState::Connected ||
                       status.State == TPortState::Waiting || status.State == TPortState::Closed;
    FList.ShowChosen(inUse ? FPort.PortName : std::string());
    FBar.ShowPortState(
        QString::fromStdString(PortStatusText(status, FList.EntryText(status.Name))));
}

} // namespace lumetra
