// The ports the port list offers: "COM1" to "COM9" first, always and in that
// order, then the serial devices present on this machine.
//
// Called by the window on the UI thread each time the list opens. Nothing here
// opens a device: POSIX reads directory entries and follows symlinks, Win32 reads
// the registry's HARDWARE\DEVICEMAP\SERIALCOMM key.
#pragma once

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
// `deviceFolder`/ttyUSB* and ttyACM* in numeric order. Win32: after COM1..COM9 come
// the present COM ports with other numbers (COM10 and up open as "\\.\COM10"),
// and the Device of each present port is its driver's device name.
std::vector<TPortEntry> ListPorts(const std::string& deviceFolder = "/dev");

// "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" -> "FTDI FT232R USB UART A50285BI".
std::string FriendlyPortName(const std::string& byIdName);

} // namespace lumetra
