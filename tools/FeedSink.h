// Where lumetra-feed sends its bytes: a serial port, a new pseudo-terminal (POSIX),
// the network or standard output. One sink per run, used from the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace lumetra::tool {

// The window on tcp-listen:// closed the connection unread, saying it is busy
// with another sender: nothing of this run was printed, and it may be sent again.
struct TRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TSink {
  public:
    virtual ~TSink() = default;
    // Sends all of `data`; false when the receiving side has gone away.
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
    // Waits until the receiver has had everything; throws when it says it did not
    // take it (TRefused when it may be sent again).
    virtual void Finish() {}
};

// A serial port (COM3, /dev/ttyUSB0, ...) set up raw 8N1 at `baud`; throws when it
// cannot be opened.
std::unique_ptr<TSink> MakePortSink(const std::string& name, long baud);
// Whether this system has pseudo-terminals for MakePtySink.
bool PtyAvailable();
// A new pseudo-terminal: prints the path of its far end on standard output and
// waits for a reader to open it. Throws where there are none (Windows).
std::unique_ptr<TSink> MakePtySink();
// A TCP connection to HOST:PORT (a window on tcp-listen://); throws when none
// can be made. Its Finish ends the stream and reads what the window says until it
// closes the connection (which it does once it has read all): a window that is
// busy with another sender says so and throws TRefused, from Write too when the
// window closed the connection while the stream was still going.
std::unique_ptr<TSink> MakeTcpSink(const std::string& hostPort);
// Datagrams to HOST:PORT (a window on udp://).
std::unique_ptr<TSink> MakeUdpSink(const std::string& hostPort);
// Listens on ADDR:PORT (a numeric address), says "listening on ADDR:PORT" on
// standard output, and waits for one connection (a window on tcp://) to send on.
std::unique_ptr<TSink> MakeListenSink(const std::string& addressPort);
// Standard output, in binary.
std::unique_ptr<TSink> MakeStdoutSink();

} // namespace lumetra::tool
