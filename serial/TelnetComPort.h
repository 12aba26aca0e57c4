// The client side of Telnet with the COM-PORT-OPTION, as a serial server in
// Telnet mode speaks it: on connect we offer the option (and binary
// transmission both ways, and no go-aheads); once the server agrees, we ask it to
// set its serial line to our speed and 8 data bits, no parity, 1 stop bit. We
// refuse every other option the server offers or asks for, once per request.
// Nothing but this negotiation is ever sent.
//
// Received bytes are decoded in place: commands and subnegotiations are taken
// out, a doubled 0xFF is one data byte 0xFF, and without binary transmission from
// the server a CR NUL is a CR. A subnegotiation is bounded (the rest of an overlong
// one is dropped). Pure C++, no I/O: TNetworkPort owns one per connection and runs
// it on the reader thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumetra {

class TTelnetComPort {
  public:
    explicit TTelnetComPort(std::int32_t baud);

    // What to send at once on connect.
    std::vector<std::uint8_t> Start();

    // Decodes `size` received bytes at `data` in place; returns how many data bytes
    // are left at the front. Answers the server wants go to the end of `reply`.
    std::size_t Receive(std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& reply);

    // The speed the server says its line runs at, once it has told; 0 before.
    std::int32_t ServerBaud() const { return FServerBaud; }

    static constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                                  kSb = 250, kSe = 240;
    static constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
    // COM-PORT-OPTION commands, client to server; the server answers each + 100.
    static constexpr std::uint8_t kSetBaud = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4;
    static constexpr std::uint8_t kParityNone = 1, kStopOne = 1;

  private:
    enum class TState { Data, Iac, Option, Sub, SubIac, AfterCr };
    void Command(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply);
    void SubEnd(std::vector<std::uint8_t>& reply);
    void SendSettings(std::vector<std::uint8_t>& reply);

    std::int32_t FBaud;
    std::int32_t FServerBaud = 0;
    TState FState = TState::Data;
    std::uint8_t FVerb = 0;
    bool FServerBinary = false;
    bool FSettingsSent = false;
    // Options refused so far, by side: answered once, so two refusing ends never loop.
    bool FRefusedLocal[256] = {};
    bool FRefusedRemote[256] = {};
    static constexpr std::size_t kSubLimit = 64;
    std::uint8_t FSub[kSubLimit] = {};
    std::size_t FSubSize = 0;
};

} // namespace lumetra
