// The ports the port list offers: "COM1" to "COM9" first, always and in that
// order, then the serial devices present on this machine.
//
// Called by the window on the UI thread each time the list opens. Nothing here
// opens a device: POSIX reads directory entries and follows symlinks, Win32 reads
// the registry's HARDWARE\DEVICEMAP\SERIALCOMM key and asks SetupAPI for the
// present devices of the Ports class and their friendly names.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lumetra {

struct TPortEntry {
    std::string Name;   // what goes into PortName and the settings file
    std::string Text;   // what the list shows
    std::string Device; // the device behind it, for the entry's tooltip ("" if unknown)
};

// POSIX: after COM1..COM9 (whose Device is `deviceFolder`/ttyS0..ttyS8, present or
// not) come the adapters under `deviceFolder`/serial/by-id by friendly name, then
// `deviceFolder`/ttyUSB* and ttyACM* in numeric order. Win32: see MergePortList.
std::vector<TPortEntry> ListPorts(const std::string& deviceFolder = "/dev");

// "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" -> "FTDI FT232R USB UART A50285BI".
std::string FriendlyPortName(const std::string& byIdName);

// A serial port as Windows' device manager shows it (the Ports device class):
// its COM name ("COM3", from the device's "PortName") and its friendly name
// ("USB Serial Port (COM3)"). Either may be empty when the system did not say.
struct TPortDevice {
    std::string Port;
    std::string FriendlyName;
};

// The Win32 list from what the system answered, apart from the system calls so
// that it can be tried with recorded answers: `present` holds the COM ports of
// HARDWARE\DEVICEMAP\SERIALCOMM by number, each with its driver's device name;
// `devices` the present devices of the Ports class. COM1 to COM9 come first, then
// every other COM port of either source in number order, each Name its bare
// "COMn" (PortOpen reaches any n). A port with a friendly name shows it, with
// " (COMn)" added when the name does not end so; entries that are no COM port
// (printer ports, nameless ones) are left out.
std::vector<TPortEntry> MergePortList(const std::map<int, std::string>& present,
                                      const std::vector<TPortDevice>& devices);

} // namespace lumetra
