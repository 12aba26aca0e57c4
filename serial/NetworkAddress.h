// The network forms of the port setting, beside the serial names:
//   tcp-listen://ADDR:PORT   listen, one sender at a time
//   tcp://HOST:PORT          connect to a TCP server (a serial server in raw mode)
//   rfc2217://HOST:PORT      the same, setting the server's serial line over Telnet
//   udp://ADDR:PORT          receive datagrams
// ADDR is a numeric address (127.0.0.1, [::1]): nothing listens on an address the
// user did not name, and opening never waits for a resolver. HOST may be a name.
// Pure parsing on whichever thread asks; nothing is opened or resolved.
#pragma once

#include <cstdint>
#include <string>

namespace lumetra {

enum class TNetworkKind { Listen, Connect, Telnet, Datagram };

struct TNetworkAddress {
    TNetworkKind Kind = TNetworkKind::Connect;
    std::string Host;       // without brackets
    std::uint16_t Port = 0; // 1..65535
    // "192.0.2.7:2000", "[::1]:9100": as the user wrote it, for the status.
    std::string Text() const;
};

// True when `name` has one of the network forms' prefixes (any case), so that it is
// no serial device name, whether or not the rest is good.
bool IsNetworkPortName(const std::string& name);
// The same, with the form that prefix names.
bool NetworkPortForm(const std::string& name, TNetworkKind& form);

// Parses a network port name; false with the reason (for "Cannot open port X.")
// when it is not a good one.
bool ParseNetworkAddress(const std::string& name, TNetworkAddress& address, std::string& reason);

// HOST:PORT as lumetra-feed's options take it (no prefix).
bool ParseHostPort(const std::string& text, TNetworkAddress& address, std::string& reason);

} // namespace lumetra
