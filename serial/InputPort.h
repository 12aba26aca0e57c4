// The reader thread's seam: what XInterface needs of the port it reads, and
// nothing else. TSerialPort (SerialPort.h), the port in use, is the one in the
// program; what stands behind its name, a device or a network input, is its
// business (PortLine.h).
//
// Threads: ReadBytes and IdleWait run on the reader thread; ReadQueuedNow on the
// UI thread while it serves a hand-over, when the reader reads nothing; Kick and
// Status on any thread. None of them shows anything or hands a byte over, and none waits for
// long: a read takes only bytes that are there, the idle wait ends when bytes
// come or Kick is called.
#pragma once

#include "PortStatus.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace lumetra {

class TInputPort {
  public:
    virtual ~TInputPort() = default;

    // One poll: asks how many bytes wait (`queued`) and, when any do, reads up to
    // `size` of them in one call (never more than are there). True when the read
    // call succeeded; false when nothing waits or anything failed. A device that
    // has gone is noticed here.
    virtual bool ReadBytes(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
                           std::uint32_t& queued) = 0;

    // The bytes queued at this moment, up to `size`, in one read that never waits;
    // true when it brought any. It leaves every failure to the reader's next
    // ReadBytes, and brings nothing while the reader is inside a call of its own.
    virtual bool ReadQueuedNow(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got) = 0;

    // How long bytes may gather before the reader fetches them as one burst: at
    // least `AtLeast`, and on until `NotBefore()` if that is later (asked again
    // after each wait, as it may move on meanwhile), but never longer than
    // `AtMost` in all. With `WaitForBytes` the wait starts only once bytes are
    // there; without it (the line is busy: more are on their way) it starts at once.
    struct TGather {
        bool WaitForBytes = true;
        std::chrono::milliseconds AtLeast{0};
        std::function<std::chrono::steady_clock::time_point()> NotBefore;
        std::chrono::milliseconds AtMost{0};
    };
    // The pause after an empty poll; returns early when bytes arrive, the port
    // changes or Kick() is called, and then lets them gather as `gather` says (a
    // port change or Kick() cuts that short too).
    virtual void IdleWait(const TGather& gather) = 0;
    // Cuts a pending IdleWait short.
    virtual void Kick() = 0;

    // What the port is doing, as the status bar shows it.
    virtual TPortStatus Status() const = 0;
};

} // namespace lumetra
