/*
 * Negotiates a serial line's settings over Telnet and strips the protocol from the received bytes
 * with a state machine that takes one byte at a time. Start gives the opening offers; after that,
 * Receive drives everything, handing finished option requests to Command and finished
 * subnegotiations to SubEnd. Answers are only appended to the caller's `reply`, which the caller
 * has to send. The state lives in the object between calls, so a sequence may be split anywhere
 * across reads, and each connection needs a fresh object.
 */
#include "TelnetComPort.h"

namespace lumetra {

TTelnetComPort::TTelnetComPort(std::int32_t baud) : FBaud(baud) {}

std::vector<std::uint8_t> TTelnetComPort::Start() {
    return {kIac, kWill, kComPort,         kIac, kWill, kBinary,         kIac, kDo, kBinary,
            kIac, kWill, kSuppressGoAhead, kIac, kDo,   kSuppressGoAhead};
}

// Runs at the server's first DO for the COM-PORT-OPTION; a repeated DO finds the flag set and
// sends nothing, so the two ends can't keep each other answering.
void TTelnetComPort::SendSettings(std::vector<std::uint8_t>& reply) {
    if (FSettingsSent)
        return;
    FSettingsSent = true;
    const auto sub = [&reply](std::uint8_t command, std::initializer_list<std::uint8_t> value) {
        reply.insert(reply.end(), {kIac, kSb, kComPort, command});
        for (const std::uint8_t b : value) {
            reply.push_back(b);
            // For example, the speed 65280 is 0x0000FF00 and goes out as 00 00 FF FF 00; a single
            // FF would be read as the start of a command.
            if (b == kIac)
                reply.push_back(kIac); // a data 0xFF inside a subnegotiation is doubled too
        }
        reply.insert(reply.end(), {kIac, kSe});
    };
    // The speed travels as four bytes, highest first: 115200 is 0x0001C200, sent as 00 01 C2 00.
    const auto baud = static_cast<std::uint32_t>(FBaud);
    sub(kSetBaud, {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                   static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
    sub(kSetDataSize, {8});
    sub(kSetParity, {kParityNone});
    sub(kSetStopSize, {kStopOne});
}

// Options we offered or asked for in Start get no further acknowledgement here, since the server's
// DO or WILL is itself the answer. `ours` and `theirs` differ in the COM-PORT-OPTION, which we use
// on our side but refuse on the server's.
void TTelnetComPort::Command(std::uint8_t verb, std::uint8_t option,
                             std::vector<std::uint8_t>& reply) {
    const bool ours = option == kComPort || option == kBinary || option == kSuppressGoAhead;
    const bool theirs = option == kBinary || option == kSuppressGoAhead;
    switch (verb) {
    case kDo: // the server asks us to use an option
        if (option == kComPort)
            SendSettings(reply);
        else if (!ours && !FRefusedLocal[option]) {
            FRefusedLocal[option] = true;
            reply.insert(reply.end(), {kIac, kWont, option});
        }
        break;
    case kWill: // the server offers an option on its side
        if (option == kBinary)
            FServerBinary = true;
        if (!theirs && !FRefusedRemote[option]) {
            FRefusedRemote[option] = true;
            reply.insert(reply.end(), {kIac, kDont, option});
        }
        break;
    case kWont:
        // From here on a NUL after a CR is dropped again.
        if (option == kBinary)
            FServerBinary = false;
        break;
    default: // DONT: we stop, which for our options means only that the server refused
        break;
    }
}

void TTelnetComPort::SubEnd(std::vector<std::uint8_t>&) {
    // The server's word on its speed: COM-PORT-OPTION, SET-BAUDRATE + 100, four bytes.
    if (FSubSize == 6 && FSub[0] == kComPort && FSub[1] == kSetBaud + 100)
        FServerBaud = static_cast<std::int32_t>(
            (std::uint32_t{FSub[2]} << 24) | (std::uint32_t{FSub[3]} << 16) |
            (std::uint32_t{FSub[4]} << 8) | std::uint32_t{FSub[5]});
    FSubSize = 0;
}

// `out` never passes `in`, because each input byte yields at most one data byte; writing in place
// therefore can't overwrite input still to be read.
std::size_t TTelnetComPort::Receive(std::uint8_t* data, std::size_t size,
                                    std::vector<std::uint8_t>& reply) {
    std::size_t out = 0;
    for (std::size_t in = 0; in < size; ++in) {
        const std::uint8_t b = data[in];
        switch (FState) {
        case TState::AfterCr:
            FState = TState::Data;
            // Any other byte after the CR is ordinary input and falls through to Data, so CR LF
            // stays as two bytes and an IAC still starts a command.
            if (b == 0)
                break; // CR NUL is a CR
            [[fallthrough]];
        case TState::Data:
            if (b == kIac) {
                FState = TState::Iac;
            } else {
                data[out++] = b;
                if (b == '\r' && !FServerBinary)
                    FState = TState::AfterCr;
            }
            break;
        case TState::Iac:
            if (b == kIac) {
                data[out++] = b;
                FState = TState::Data;
            } else if (b >= kWill && b <= kDont) {
                FVerb = b;
                FState = TState::Option;
            } else if (b == kSb) {
                FSubSize = 0;
                FState = TState::Sub;
            } else {
                FState = TState::Data; // NOP, GA and the like carry nothing for us
            }
            break;
        case TState::Option:
            Command(FVerb, b, reply);
            FState = TState::Data;
            break;
        case TState::Sub:
            if (b == kIac)
                FState = TState::SubIac;
            else if (FSubSize < kSubLimit)
                FSub[FSubSize++] = b;
            break;
        case TState::SubIac:
            if (b == kIac) {
                // Bytes past the limit are dropped but still parsed, so the end of the
                // subnegotiation is found and the data after it is not lost.
                if (FSubSize < kSubLimit)
                    FSub[FSubSize++] = b;
                FState = TState::Sub;
            } else if (b == kSe) {
                SubEnd(reply);
                FState = TState::Data;
            } else {
                // IAC and a command inside a subnegotiation: the subnegotiation was
                // cut short; take the command as it is.
                FSubSize = 0;
                FState = TState::Iac;
                // Steps back so that the loop reads this byte again in state Iac: IAC SB 44 IAC DO
                // 0 is handled as DO 0. At index 0 the unsigned value wraps, and the loop's
                // increment brings it back to 0.
                --in;
            }
            break;
        }
    }
    return out;
}

} // namespace lumetra
