// A network input behind a port name of a network form (NetworkAddress.h):
// MakePortLine makes one for TSerialPort, which opens it, forwards the reader's
// read and idle wait to it and closes it (PortLine.h), so the reader, the
// hand-over and everything after them are the same as for a serial line.
//
// Threads: Open and the close run on the UI thread; Read and Idle on the reader
// thread, always under the serial port's handle lock, so the sockets are never
// used by two threads at once. The one thing that runs elsewhere is name
// resolution for tcp:// and rfc2217:// (a resolver may take seconds): a thread of
// its own resolves the host and leaves the answer in a shared box that outlives
// this object if need be; the reader picks it up. What the port is doing goes
// into the TPortReport it was made with, after every call: the state and a label
// ("listening on 127.0.0.1:9100", "from 127.0.0.1:53412", "waiting for
// 192.0.2.7:2000"), the reason of a failure, the line speed a serial server
// reported, and a failure found after the open (a host that does not resolve).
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
//   Telnet    the same, speaking TTelnetComPort on each new connection; the speed
//             the server says its line runs at shows in the status.
//   Datagram  a socket bound to ADDR:PORT; each datagram's bytes in order of arrival.
// A closed or broken connection is closed at once, so the reader never waits on
// (or spins over) a socket that has nothing more to give.
#pragma once

#include "NetworkAddress.h"
#include "PortLine.h"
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

class TNetworkPort final : public TPortLine {
  public:
    // What a listening port says to a sender it closes without printing anything
    // of it (it may send the same again later), and to the one it cuts off.
    static constexpr const char* kBusyLine =
        "lumetra-printer: busy with another sender; closing.\r\n";
    static constexpr const char* kIdleLine =
        "lumetra-printer: nothing came for too long while another sender waits; closing.\r\n";

    // The name's form and address, the speed to ask a serial server for, and a
    // listener's TSenderLimits, from `settings`; a server that is not there is
    // tried again every `retryMs`.
    TNetworkPort(const TPortSettings& settings, TPortReport& report, int retryMs = kPortRetryMs);
    ~TNetworkPort() override;
    TNetworkPort(const TNetworkPort&) = delete;
    TNetworkPort& operator=(const TNetworkPort&) = delete;

    // Parses the name and binds (Listen, Datagram) or readies the first connect
    // (Connect, Telnet); the message says why not when the name is bad, the
    // address is in use or not this machine's.
    std::string Open() override;
    // Up to `size` of the bytes that have arrived; `queued` is how many there were.
    // False when none were there.
    bool Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
              std::uint32_t& queued) override;
    // Nothing: a read may answer the peer (Telnet) and so wait for room to send,
    // which the UI thread must never do. The reader's next read brings the bytes.
    bool ReadNow(std::uint8_t*, std::uint32_t, std::uint32_t& got) override {
        got = 0;
        return false;
    }
    // Waits up to kIdleWaitLimitMs for bytes, a sender or a kick, making progress
    // with connects and senders meanwhile; without `waitForBytes`, not at all while
    // a sender or server is connected.
    bool Idle(TWakeupPipe& waker, bool waitForBytes) override;

    // The steps those are made of, under the same rules (a test drives them):
    // waits up to `limitMs` for bytes, a sender or a kick, making progress with
    // connects and senders meanwhile, true when bytes are there to be read;
    // whether a sender or server is connected (for datagrams, always); and the
    // state as the status shows it ("listening on 127.0.0.1:9100", "from
    // 127.0.0.1:53412", "waiting for 192.0.2.7:2000").
    bool Wait(TWakeupPipe& waker, int limitMs);
    bool Linked() const;
    std::string Label() const;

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

    bool Begin(std::string& reason); // Open but the report
    bool Take(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got,
              std::uint32_t& queued); // Read but the report
    // Puts the state into FReport, when it may have changed since the last time.
    void Report();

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

    TPortReport& FReport;
    std::uint64_t FReported = 0; // the FChanges that FReport shows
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
    std::uint64_t FChanges = 1; // goes up whenever what the status shows may have changed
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
