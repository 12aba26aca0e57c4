// A serial device behind a port name ("COM1", /dev/ttyUSB0, a by-id link, a
// pseudo-terminal), over the port layer (PortLayer.h). TSerialPort makes one
// through MakePortLine and calls it with its handle lock held (PortLine.h), so a
// handle is never used after it has been closed.
//
// Open sizes the queues to the settings' Buffer and 256 bytes, sets their Baud
// and 8N1, and purges the line. On failure the message is "Cannot open port
// <name>." with the reason below it; PortHandle keeps what the open returned (an
// open but unconfigured handle when only the queues failed). A rate the device
// refuses is told too; the port stays open at its old speed.
//
// Reconnect: when the device goes away (hang-up, EIO, a read of nothing from a
// port that said bytes were waiting; on Win32 a failing status query), the
// reader's own poll notices it, closes the handle and the port goes to "waiting".
// From then on the reader's idle wait tries to reopen the same device with the
// same settings every kPortRetryMs, quietly; when it opens, bytes flow again.
// Nothing else changes: no message, no restart. A port the user picks that fails
// to open is not retried. Only the same device is reopened (PortNodeKind): a name
// that is a link is followed anew on every try; a node whose adapter the system
// names (PortDeviceIdentity) is reopened only while that adapter is behind it
// again, and until then the status says another device is there; any other
// pseudo-terminal is not reopened at all (the port goes to "ended"); any other
// node is reopened.
#pragma once

#include "PortLine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace lumetra {

class TDevicePort final : public TPortLine {
  public:
    TDevicePort(const TPortSettings& settings, TPortReport& report);
    ~TDevicePort() override;
    TDevicePort(const TDevicePort&) = delete;
    TDevicePort& operator=(const TDevicePort&) = delete;

    std::string Open() override;
    bool Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
              std::uint32_t& queued) override;
    bool ReadNow(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got) override;
    bool Idle(TWakeupPipe& waker, bool waitForBytes) override;
    TPortHandle Handle() const override { return PortHandle.load(); }

  private:
    using TClock = std::chrono::steady_clock;
    // Opens FDevice and configures it; false when it did not open. `purge`
    // discards what waited (a fresh pick, not a reconnect).
    bool OpenDevice(bool purge, TPortFault& fault, bool& baudTaken);
    void LoseDevice();  // the device went away
    void RetryDevice(); // try to get it back

    TPortReport& FReport;
    // What was opened, for the reopen after an unplug.
    const std::string FOpenName, FDevice, FDeviceFolder, FSystemFolder;
    const std::int32_t FOpenBaud, FOpenBuffer;
    TPortNodeKind FNodeKind = TPortNodeKind::Node;
    std::string FIdentity; // of the adapter first opened; empty: the system does not say
    // Written under the handle lock; read without it by TSerialPort::Handle().
    std::atomic<TPortHandle> PortHandle{kInvalidPort};
    bool FLost = false;
    TClock::time_point FNextRetry{};
};

} // namespace lumetra
