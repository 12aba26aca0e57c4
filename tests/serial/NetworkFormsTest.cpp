// The network port names as the settings file and the port list give them, and
// the Telnet client's decoder and negotiation, without any socket.
#include "serial/NetworkAddress.h"
#include "serial/TelnetComPort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumetra;

namespace {
using TBytes = std::vector<std::uint8_t>;
// IAC opens every Telnet command, so a data byte of the same value 255 has to travel doubled.
constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;
} // namespace

// Kind, Host and Port are compared for the good names alone. A bad name gives only a part of its
// reason, so the rest of the wording can change without breaking the test.
TEST(NetworkAddressTest, GoodNamesGiveTheirKindHostAndPortAndBadOnesSayWhy) {
    const struct {
        std::string Name;
        bool Good;
        TNetworkKind Kind;
        std::string Host;
        int Port;
        std::string Reason; // part of it, for a bad one
    } cases[] = {
        {"tcp-listen://127.0.0.1:9100", true, TNetworkKind::Listen, "127.0.0.1", 9100, ""},
        {"TCP://192.0.2.7:2000", true, TNetworkKind::Connect, "192.0.2.7", 2000, ""},
        {"rfc2217://serial-server.example:4001", true, TNetworkKind::Telnet,
         "serial-server.example", 4001, ""},
        {"udp://[::1]:65535", true, TNetworkKind::Datagram, "::1", 65535, ""},
        {"udp://127.0.0.1:1", true, TNetworkKind::Datagram, "127.0.0.1", 1, ""},
        {"tcp-listen://127.0.0.1:notaport", false, {}, "", 0, "\"notaport\" is not a port"},
        {"tcp://127.0.0.1:0", false, {}, "", 0, "not a port number"},
        {"tcp://127.0.0.1:65536", false, {}, "", 0, "not a port number"},
        {"tcp://127.0.0.1:099999", false, {}, "", 0, "not a port number"},
        {"tcp://127.0.0.1:-1", false, {}, "", 0, "not a port number"},
        {"tcp://127.0.0.1:", false, {}, "", 0, "not a port number"},
        {"tcp://127.0.0.1", false, {}, "", 0, "port number is missing"},
        {"tcp-listen://:9100", false, {}, "", 0, "address is required"},
        {"udp://", false, {}, "", 0, "port number is missing"},
        {"tcp://::1:9100", false, {}, "", 0, "in brackets"},
        {"tcp://[::1]9100", false, {}, "", 0, "[ADDRESS]:PORT"},
        {"tcp://a b:9100", false, {}, "", 0, "not an address or host name"},
        {"tcp://" + std::string(300, 'a') + ":9100", false, {}, "", 0, "too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(IsNetworkPortName(c.Name));
        TNetworkAddress address;
        std::string reason;
        ASSERT_EQ(ParseNetworkAddress(c.Name, address, reason), c.Good) << reason;
        if (c.Good) {
            EXPECT_EQ(address.Kind, c.Kind);
            EXPECT_EQ(address.Host, c.Host);
            EXPECT_EQ(address.Port, c.Port);
        } else {
            EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
        }
    }
    // The near misses matter here: "tcp" and "tcp:/x:1" lack the full "://", and "ftp" has it but
    // is no scheme of ours.
    for (const std::string serial : {"COM1", "/dev/ttyUSB0", "tcp", "tcp:/x:1", "ftp://x:1"})
        EXPECT_FALSE(IsNetworkPortName(serial)) << serial;
}

namespace {

// All that a run of the decoder leaves behind. The defaulted comparison covers the three members
// together, so a stray answer fails a case even when its data is right.
struct TDecoded {
    TBytes Data, Reply;
    // Stays 0 in the cases where the server reports no speed.
    std::int32_t ServerBaud = 0;
    bool operator==(const TDecoded&) const = default;
};

// Feeds `wire` in the pieces that `cuts` mark off.
TDecoded Decode(const TBytes& wire, const std::vector<std::size_t>& cuts) {
    // One decoder takes all the pieces, since a command begun in one piece is finished from the
    // state kept for the next.
    TTelnetComPort telnet(9600);
    TDecoded out;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    // The end of the wire closes the last piece, so no cuts at all means one whole piece, and {3}
    // on 7 bytes gives bytes 0 to 2, then 3 to 6. Cuts must rise and stay within the wire.
    ends.push_back(wire.size());
    for (const std::size_t end : ends) {
        // A copy, because Receive decodes in place and the wire is fed again for the next cut.
        TBytes piece(wire.begin() + static_cast<std::ptrdiff_t>(from),
                     wire.begin() + static_cast<std::ptrdiff_t>(end));
        // The data bytes are moved to the front of the piece and counted in the result; what lies
        // behind them is left over. Answers gather in the same Reply over all pieces.
        const std::size_t kept = telnet.Receive(piece.data(), piece.size(), out.Reply);
        out.Data.insert(out.Data.end(), piece.begin(),
                        piece.begin() + static_cast<std::ptrdiff_t>(kept));
        from = end;
    }
    out.ServerBaud = telnet.ServerBaud();
    return out;
}

} // namespace

// Whatever the wire's packets are, the decoded data and answers are the same:
// every case is fed whole and cut in two at every place.
TEST(TelnetComPortTest, DecodesTheSameWhereverThePacketsAreCut) {
    // 300 bytes of content overrun what the decoder keeps of a subnegotiation. The 'Z' behind it
    // shows that decoding picks up again right after the closing IAC SE.
    const TBytes longSub = [] {
        TBytes b = {IAC, SB, 44, 7};
        b.insert(b.end(), 300, 0x55);
        b.insert(b.end(), {IAC, SE, 'Z'});
        return b;
    }();
    // Worked values: the reported speed arrives as 0, 0, 255, 255 once the doubling is undone,
    // which is 65535. In the agreed case 0x25, 0x80 is the 9600 that Decode starts with, followed
    // by 8 data bits, no parity and one stop bit; the second DO 44 adds nothing.
    const struct {
        const char* What;
        TBytes Wire;
        TDecoded Expected;
    } cases[] = {
        {"plain data", {1, 2, 3}, {{1, 2, 3}, {}, 0}},
        {"a doubled 0xFF is one data byte",
         {IAC, IAC, 7, IAC, IAC, IAC, IAC},
         {{IAC, 7, IAC, IAC}, {}, 0}},
        {"commands without options carry nothing",
         {'A', IAC, 241, 'B', IAC, 249},
         {{'A', 'B'}, {}, 0}},
        {"the server's speed, with a doubled 0xFF inside",
         {IAC, SB, 44, 101, 0, 0, IAC, IAC, IAC, IAC, IAC, SE, 'x'},
         {{'x'}, {}, 65535}},
        {"CR NUL is a CR while the server sends text",
         {'\r', 0, 'a', '\r', 'b'},
         {{'\r', 'a', '\r', 'b'}, {}, 0}},
        {"in binary it stays", {IAC, WILL, 0, '\r', 0}, {{'\r', 0}, {}, 0}},
        {"out of binary again it is a CR",
         {IAC, WILL, 0, '\r', 0, IAC, WONT, 0, '\r', 0, 'x'},
         {{'\r', 0, '\r', 'x'}, {}, 0}},
        {"an overlong subnegotiation is dropped whole", longSub, {{'Z'}, {}, 0}},
        {"a subnegotiation cut short by a command",
         {IAC, SB, 44, 1, IAC, WILL, 1, 'k'},
         {{'k'}, {IAC, DONT, 1}, 0}},
        {"options we do not speak are refused once each",
         {IAC, DO, 1, IAC, DO, 1, IAC, WILL, 24, IAC, WILL, 24, IAC, DONT, 1, IAC, WONT, 24},
         {{}, {IAC, WONT, 1, IAC, DONT, 24}, 0}},
        {"the option agreed: the line is set once",
         {IAC, DO, 44, IAC, DO, 44},
         {{},
          {IAC, SB,  44, 1,  0, 0, 0x25, 0x80, IAC, SE, IAC, SB, 44, 2,   8, IAC,
           SE,  IAC, SB, 44, 3, 1, IAC,  SE,   IAC, SB, 44,  4,  1,  IAC, SE},
          0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Decode(c.Wire, {}), c.Expected);
        // Both pieces hold at least one byte: a wire of 3 bytes is cut at 1 and at 2. This also
        // splits doubled bytes, CR NUL pairs and commands in their middle.
        for (std::size_t cut = 1; cut < c.Wire.size(); ++cut)
            EXPECT_EQ(Decode(c.Wire, {cut}), c.Expected) << "cut at " << cut;
    }
}

// The speed 0x0001FFFF is chosen for its two low bytes of 0xFF, each of which must be doubled
// inside the subnegotiation.
TEST(TelnetComPortTest, OffersTheOptionAtOnceAndDoublesA0xFFInTheSpeed) {
    TTelnetComPort telnet(0x0001FFFF);
    const TBytes start = telnet.Start();
    // Checked first, as the iterators below would run past the end of a shorter answer.
    ASSERT_GE(start.size(), 3u);
    EXPECT_EQ(TBytes(start.begin(), start.begin() + 3), (TBytes{IAC, WILL, 44}));
    TBytes wire = {IAC, DO, 44};
    TBytes reply;
    // The wire is all command, so no data byte is kept.
    EXPECT_EQ(telnet.Receive(wire.data(), wire.size(), reply), 0u);
    ASSERT_GE(reply.size(), 12u);
    // Four bytes of head, 0 and 1, two doubled 0xFF and IAC SE make 12. The other line settings
    // may follow and are not compared here.
    EXPECT_EQ(TBytes(reply.begin(), reply.begin() + 12),
              (TBytes{IAC, SB, 44, 1, 0, 1, IAC, IAC, IAC, IAC, IAC, SE}));
}
