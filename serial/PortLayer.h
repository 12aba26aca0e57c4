// Port layer: the handful of serial-port calls the emulator needs, one backend per
// platform (PortPosix.cpp over termios, PortWin32.cpp over the Win32
// communications API). Nothing above this header knows which one is built.
//
// Who calls what:
//   - TSerialPort opens, configures, purges and closes ports on the UI thread; on
//     the reader thread, with its handle lock held, it closes a device that has
//     gone (PortLost, PortIdleWait) and reopens it when it is back.
//   - XInterface (reader thread) asks, through TSerialPort, for the queued-byte
//     count and reads one byte at a time, with the handle lock held so the handle
//     cannot be closed under it.
// A handle belongs to whoever opened it until PortClose. No call blocks for long:
// reads are only made for bytes already queued. Every failure is a plain `false`
// (or kInvalidPort); an unplugged device makes the status calls fail rather than
// hang or spin.
#pragma once

#include "wakeup/WakeupPipe.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumetra {

using TPortHandle = std::intptr_t;
constexpr TPortHandle kInvalidPort = -1;

// Why an open failed, in the words the user needs to act on it.
enum class TPortFault {
    None,
    NotFound,   // no such device, or nothing behind its name
    Permission, // the device exists, but this user may not open it
    Busy,       // another program (or another of our own ports) holds it
    NotSerial,  // a file, a folder or a device that is no serial line
    Other,
};

// What a user refused a device can do about it, on this system.
const char* PortPermissionAdvice();

// The device a port name leads to. POSIX maps "COM1".."COM9" (any case) to
// `deviceFolder`/ttyS0..ttyS8; every other name, and every name on Win32, is the
// device itself. Only computes the name: nothing is opened.
std::string PortDevicePath(const std::string& name, const std::string& deviceFolder = "/dev");

// The device behind a device path as the status shows it: POSIX follows symbolic
// links (by-id names, a re-pointed link), the path itself when it leads nowhere;
// Win32 device names are not files and stay as they are.
std::string PortResolvedDevice(const std::string& path);

// What is under a port's device path, which decides whether it is reopened after
// it went away (TSerialPort):
//   Link            a symbolic link (a /dev/serial/by-id name, a udev or socat
//                   link): followed anew on every try, as adapters come back so;
//   PseudoTerminal  a Unix98 pty node (/dev/pts/N): never reopened once it closed,
//                   as the next pty under its number belongs to someone else;
//   Node            any other device node (/dev/ttyUSB0, /dev/ttyS0).
// A node of either kind whose adapter the system names (PortDeviceIdentity) is
// reopened only when that adapter is behind it again.
// Win32 names are all Node. Looks only; nothing is opened.
enum class TPortNodeKind { Link, PseudoTerminal, Node };
TPortNodeKind PortNodeKind(const std::string& path);

// Who is behind the device node `path`: the USB adapter's vendor, product and
// serial number (or, without one, the USB socket it is in), read from the system's
// device tree under `systemFolder` ("/sys"); else the name of a link in
// `deviceFolder`/serial/by-id that leads to it. Empty when the system does not say
// (a built-in port, a missing node, Win32), and then any device there is taken.
std::string PortDeviceIdentity(const std::string& path, const std::string& deviceFolder = "/dev",
                               const std::string& systemFolder = "/sys");

// Opens an existing serial device for reading and writing, exclusively.
// The name goes through PortDevicePath with the system's device folder and then
// to the system as it is; Win32 opens "COMn" (any case, any n) as "\\.\COMn",
// since the bare name reaches only COM1 to COM9. Returns kInvalidPort on failure, and says why in
// `fault` when given.
TPortHandle PortOpen(const std::string& name, TPortFault* fault = nullptr);

// Sizes the driver's receive and transmit queues. POSIX has no such thing and
// answers true for any open handle.
bool PortSetQueues(TPortHandle port, std::int32_t receiveBytes, std::int32_t transmitBytes);

// Reads the line settings, changes only the speed to `baud` and the format to
// 8 data bits, no parity, 1 stop bit (POSIX also makes the line raw binary:
// no echo, no translation, no software flow control), and writes them back.
// Hardware flow control is left as it was. Any rate the device takes can be set
// (Linux: termios2 with BOTHER). False when the device refused the rate (the
// line then keeps its old speed) or the settings could not be written.
bool PortSetLine(TPortHandle port, std::int32_t baud);

// Discards both queues and aborts pending transfers. Failures are not reported.
void PortPurge(TPortHandle port);

// Clears any pending line error and tells how many received bytes wait in the
// driver's queue. False when the status cannot be read (bad handle, device gone).
bool PortQueuedBytes(TPortHandle port, std::uint32_t& count);

// Reads at most `size` bytes, in one call; ask only for bytes the queue holds, so
// that it never waits. True when the read call succeeded; `got` is the number read.
bool PortReadBytes(TPortHandle port, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got);

// Writes all of `data`, waiting while the line is busy; then PortDrain waits until
// it has left the port. The emulator never writes (nothing is ever sent back);
// lumetra-feed, the calculator side, does.
bool PortWrite(TPortHandle port, const std::uint8_t* data, std::size_t size);
void PortDrain(TPortHandle port);

// After a failed status query or read, or a read of 0 bytes from a port that
// said bytes were waiting: true when the device itself has gone (unplugged, hung
// up), so that only closing and reopening it can help.
bool PortLost(TPortHandle port);

// Gives up exclusivity (POSIX: TIOCNXCL, which otherwise outlives the close on a
// line that someone else still holds open) and closes the handle.
void PortClose(TPortHandle port);

// Sleeps about one millisecond.
void PortIdleSleep();

// The reader's pause after an empty or failed poll. POSIX waits until bytes arrive
// on `port`, the waker is kicked, or `limitMs` (at most kIdleWaitLimitMs) has
// passed: a 1 ms sleep loop would cost more than 1% of a core in wake-ups alone,
// and waiting on the device answers sooner; everything that needs the reader
// sooner kicks the waker. Returns true at once when the port reports hang-up or
// an error (the device is gone); the caller then closes it rather than poll it
// again, so an unplugged device never spins. Win32 sleeps 1 ms and answers false.
// Call with the port's handle lock held; Kick() before taking that lock elsewhere.
constexpr int kIdleWaitLimitMs = 250;
bool PortIdleWait(TPortHandle port, TWakeupPipe& waker, int limitMs = kIdleWaitLimitMs);

} // namespace lumetra
