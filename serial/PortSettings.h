// What a port is opened with: the name the user picked and the settings read
// with it. A plain value: the printer core fills one from the settings file and
// hands it to TSerialPort::OpenPort, which keeps a copy and gives the port behind
// the name (PortLine.h) what it needs of it; tests write their own.
#pragma once

#include <cstdint>
#include <string>

namespace lumetra {

// How long the senders of a listening network port wait for their turn and may
// hold it (NetworkPort.h).
struct TSenderLimits {
    // A sender that waits this long while another is there is told it is busy.
    int WaitMs = 10000;
    // The sender that is there yields to a waiting one once it has sent nothing for
    // this long; 0: it never does.
    int IdleMs = 60000;
};

struct TPortSettings {
    // The port name exactly as stored and shown: "COM1", a device path, or a
    // network form (NetworkAddress.h).
    std::string Name = "COM1";
    // The line speed, asked of the device or of a serial server (rfc2217://).
    std::int32_t Baud = 9600;
    // The size of a device's receive queue, in bytes (the transmit queue is 256).
    std::int32_t Buffer = 4096;
    // For a listening network port.
    TSenderLimits SenderLimits = {};
    // Where "COM1".."COM9" lead on POSIX (ttyS0..ttyS8 in this folder). Tests point
    // it at a folder of their own, so that no test opens the machine's serial ports.
    std::string DeviceFolder = "/dev";
    // The system's device tree, where adapters are told apart; tests give their own.
    std::string SystemFolder = "/sys";
};

} // namespace lumetra
