// The port list and the port's state in the status bar, kept in step with the
// core's port: the list offers the ports present (read afresh each time it
// opens) and those named by hand, and shows the port in use as chosen; the
// status bar's left place says what the port is doing.
//
// UI thread only. The window owns it; it refers to the window's port list and
// status bar and to the core's port, which all outlive it.
#pragma once

#include <string>

namespace lumetra {

class TPortComboBox;
class TSerialPort;
class TStatusBar;

class TPortControls {
  public:
    // `settingsPort` is the port the settings file named: it stays in the list
    // for the whole session, so that a failed pick of another port cannot lose it.
    TPortControls(TPortComboBox& list, TStatusBar& bar, TSerialPort& port,
                  std::string settingsPort);

    // Fills the list with the ports present, those named by hand and the one in
    // use, then shows the port's state.
    void FillList();
    // The status text and the list's choice from the port's state.
    void ShowStatus();

  private:
    TPortComboBox& FList;
    TStatusBar& FBar;
    TSerialPort& FPort;
    std::string FSettingsPort;
};

} // namespace lumetra
