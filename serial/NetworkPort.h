// A network input behind the serial port's seam: TSerialPort owns one while its
// port name has a network form (NetworkAddress.h) and forwards its open, read,
// idle wait and close to it, so the reader, the hand-over and everything after
// them are the same as for a serial line.
//
// Threads: Open runs on the UI thread; Read, Wait and the state calls on the
// reader thread or the UI thread, always under the serial port's handle lock, so
// the sockets are never used by two threads at once. The one thing that runs
// elsewhere is name resolution for tcp:// and rfc2217:// (a resolver may take
// seconds): a thread of its own resolves the host and leaves the answer in a
// shared box that outlives this object if need be; the reader picks it up.
//
// What each form does:
//   Listen    a listener on ADDR:PORT; one sender at a time, in the order they
//             came. A sender that comes while another is there waits, unread, and
//             is taken as soon as the one before it has closed (its end read), so
//             jobs sent one connection each in a row all print. One that still
//             waits after TSenderLimits::WaitMs is sent kBusyLine and closed. A
//             sender that has sent nothing for TSenderLimits::IdleMs while another
//             waits is sent kIdleLine, closed, and the next taken. A sender that
//             vanished without a word is found by keepalive (SocketLayer.h).
//   Connect   connects to HOST:PORT; when the server goes away or is not there yet,
//             tries again every retryMs. A connect that hangs is given up after a
//             few seconds and tried again.
//   Telnet    the same, speaking TTelnetComPort on each new connection.
//   Datagram  a socket bound to ADDR:PORT; each datagram's bytes in order of arrival.
// A closed or broken connection is closed at once, so the reader never waits on
// (or spins over) a socket that has nothing more to give.
#pragma once

#include "NetworkAddress.h"
#include "PortStatus.h"
#include "SocketLayer.h"
#include "TelnetComPort.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// How long the senders of a listening port wait for their turn and may hold it.
struct TSenderLimits {
    // A sender that waits this long while another is there is told it is busy.
    int WaitMs = 10000;
    // The sender that is there yields to a waiting one once it has sent nothing for
    // this long; 0: it never does.
    int IdleMs = 60000;
};

class TNetworkPort {
  public:
    // What a listening port says to a sender it closes without printing anything
    // of it (it may send the same again later), and to the one it cuts off.
    static constexpr const char* kBusyLine =
        "lumetra-printer: busy with another sender; closing.\r\n";
    static constexpr const char* kIdleLine =
        "lumetra-printer: nothing came for too long while another sender waits; closing.\r\n";

    TNetworkPort(const std::string& name, std::int32_t baud, int retryMs,
                 TSenderLimits limits = {});
    ~TNetworkPort();
    TNetworkPort(const TNetworkPort&) = delete;
    TNetworkPort& operator=(const TNetworkPort&) = delete;

    // Parses the name and binds (Listen, Datagram) or readies the first connect
    // (Connect, Telnet); false with the reason when the name is bad, the address is
    // in use or not this machine's.
    bool Open(std::string& reason);

    // Up to `size` of the bytes that have arrived; `queued` is how many there were.
    // False when none were there.
    bool Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got, std::uint32_t& queued);
    // Waits up to `limitMs` for bytes, a sender or a kick, making progress with
    // connects and senders meanwhile. True when bytes are there to be read.
    bool Wait(TWakeupPipe& waker, int limitMs);
    // True while a sender or server is connected (or, for datagrams, always).
    bool Linked() const;

    TPortState State() const { return FState; }
    // Goes up whenever the state or the label may have changed.
    std::uint64_t Changes() const { return FChanges; }
    // "listening on 127.0.0.1:9100", "from 127.0.0.1:53412", "waiting for 192.0.2.7:2000".
    std::string Label() const;
    std::string FailReason() const { return FFailReason; }
    // Once: the reason of a failure found after Open (a host that does not resolve).
    std::string TakeLateFailure();
    // The speed the serial server says its line runs at (Telnet), 0 when untold.
    std::int32_t ServerBaud() const { return FTelnet ? FTelnet->ServerBaud() : 0; }

    static constexpr int kConnectTimeoutMs = 3000;
    // What is taken in from the socket ahead of the reader, and room for one more
    // datagram of the largest size beyond it.
    static constexpr std::size_t kBufferSize = 64 * 1024;
    static constexpr std::size_t kLargestDatagram = 64 * 1024;
    // Senders that wait for their turn, taken from the listener; more stay in its
    // backlog until there is room.
    static constexpr std::size_t kMostWaiting = 8;

  private:
    struct TResolution; // shared with the resolver thread
    using TClock = std::chrono::steady_clock;

    struct TWaiter {
        TSocket Socket;
        std::string Peer;
        TClock::time_point Since;
    };

    void ServeListener();
    // Listen: the next waiting sender becomes the one read, when none is.
    void TakeNext();
    // Listen: the waiting senders whose time is up are told so; the one read yields
    // when it has been quiet too long (`quiet`: nothing waits to be read from it).
    void ServeWaiting(bool quiet);
    // When ServeWaiting has something to do next; max() when nothing.
    TClock::time_point NextTurn() const;
    void StartConnect();
    void FinishConnect(bool broken);
    void Drop(); // the sender or server went away
    void Fill();
    bool Send(const std::vector<std::uint8_t>& bytes);

    std::string FName;
    std::int32_t FBaud;
    int FRetryMs;
    TSenderLimits FLimits;
    std::deque<TWaiter> FWaiting;    // Listen: in the order they came
    TClock::time_point FLastHeard{}; // Listen: the last bytes of the one read, or its start
    TClock::time_point FNextServe{}; // Listen: when a read looks at the listener next
    TNetworkAddress FAddress;
    TSocket FListener = kInvalidSocket;
    TSocket FData = kInvalidSocket; // the sender, the server or the datagram socket
    bool FConnecting = false;
    TClock::time_point FConnectStarted{}, FNextTry{};
    TSocketAddress FLocal;
    std::string FPeer; // who is connected, or sent the last datagram
    TSocketAddress FLastFrom;
    std::uint64_t FChanges = 1;
    std::vector<TSocketAddress> FAddresses;
    std::size_t FNextAddress = 0;
    std::shared_ptr<TResolution> FResolution;
    std::optional<TTelnetComPort> FTelnet;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FBegin = 0, FEnd = 0;
    TPortState FState = TPortState::Closed;
    std::string FFailReason, FLateFailure;
};

} // namespace lumetra
