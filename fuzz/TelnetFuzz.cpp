// libFuzzer target: any bytes from a Telnet serial server through the client's
// decoder, whole and cut in two where the first byte says, and any text as a
// network port name. Besides the sanitizers it checks what must hold for every
// input: the data never grows, the cut changes nothing, the answers are Telnet
// commands only and bounded, bytes that carry no command pass unchanged, and a
// name that parses has a host and a port from 1 to 65535.
#include "serial/NetworkAddress.h"
#include "serial/TelnetComPort.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace lumetra;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

struct TDecoded {
    std::vector<std::uint8_t> Data, Reply;
    std::int32_t Baud = 0;
};

TDecoded Decode(const std::uint8_t* data, std::size_t size, std::size_t cut) {
    TTelnetComPort telnet(9600);
    TDecoded out;
    std::vector<std::uint8_t> buffer(data, data + size);
    for (const auto& [from, to] : {std::pair{std::size_t{0}, cut}, std::pair{cut, size}}) {
        const std::size_t kept = telnet.Receive(buffer.data() + from, to - from, out.Reply);
        Check(kept <= to - from);
        out.Data.insert(out.Data.end(), buffer.begin() + static_cast<std::ptrdiff_t>(from),
                        buffer.begin() + static_cast<std::ptrdiff_t>(from + kept));
    }
    out.Baud = telnet.ServerBaud();
    return out;
}

// Every answer is IAC WONT/DONT option, or the line settings' subnegotiations.
void CheckReply(const std::vector<std::uint8_t>& reply) {
    std::size_t i = 0;
    while (i < reply.size()) {
        Check(reply[i] == TTelnetComPort::kIac && i + 2 < reply.size());
        const std::uint8_t verb = reply[i + 1];
        if (verb == TTelnetComPort::kWont || verb == TTelnetComPort::kDont) {
            i += 3;
            continue;
        }
        Check(verb == TTelnetComPort::kSb && reply[i + 2] == TTelnetComPort::kComPort);
        i += 3;
        while (i + 1 < reply.size() &&
               !(reply[i] == TTelnetComPort::kIac && reply[i + 1] == TTelnetComPort::kSe))
            i += reply[i] == TTelnetComPort::kIac ? 2 : 1;
        Check(i + 1 < reply.size());
        i += 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t cut = data[0] % size;
    const TDecoded whole = Decode(data, size, 0);
    const TDecoded parts = Decode(data, size, cut);
    Check(whole.Data == parts.Data && whole.Reply == parts.Reply && whole.Baud == parts.Baud);
    CheckReply(whole.Reply);
    // Each refusal is sent once per option and side, the settings once.
    Check(whole.Reply.size() <= 2 * 256 * 3 + 64);
    bool plain = true;
    for (std::size_t i = 0; i < size; ++i)
        plain = plain && data[i] != TTelnetComPort::kIac && data[i] != '\r';
    if (plain)
        Check(whole.Data == std::vector<std::uint8_t>(data, data + size));

    const std::string name(reinterpret_cast<const char*>(data), size);
    TNetworkAddress address;
    std::string reason;
    if (ParseNetworkAddress(name, address, reason))
        Check(IsNetworkPortName(name) && !address.Host.empty() && address.Port >= 1);
    else
        Check(!reason.empty());
    return 0;
}
