#include "NetworkAddress.h"

#include <cctype>

namespace lumetra {

namespace {

// Text must be in lower case, as StartsWithNoCase folds only the name it is compared with.
struct TPrefix {
    const char* Text;
    TNetworkKind Kind;
};
constexpr TPrefix kPrefixes[] = {
    {"tcp-listen://", TNetworkKind::Listen},
    {"tcp://", TNetworkKind::Connect},
    {"rfc2217://", TNetworkKind::Telnet},
    {"udp://", TNetworkKind::Datagram},
};

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool HostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
           c == ':' || c == '%';
}

} // namespace

std::string TNetworkAddress::Text() const {
    const bool v6 = Host.find(':') != std::string::npos;
    return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

bool NetworkPortForm(const std::string& name, TNetworkKind& form) {
    for (const TPrefix& prefix : kPrefixes)
        if (StartsWithNoCase(name, prefix.Text)) {
            form = prefix.Kind;
            return true;
        }
    return false;
}

bool IsNetworkPortName(const std::string& name) {
    TNetworkKind form = TNetworkKind::Connect;
    return NetworkPortForm(name, form);
}

bool ParseHostPort(const std::string& text, TNetworkAddress& address, std::string& reason) {
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            reason = "An address in brackets is written [ADDRESS]:PORT.";
            return false;
        }
        // In [::1]:9100 the bracket closes at index 4, so the host is the 3 characters from index
        // 1 and the port starts at index 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        // The last colon splits the text, so ::1:9100 gives the host ::1, whose own colons then
        // get it refused for lacking brackets.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            reason = "The port number is missing: write ADDRESS:PORT, e.g. 127.0.0.1:9100.";
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string::npos) {
            reason = "An IPv6 address goes in brackets: [ADDRESS]:PORT.";
            return false;
        }
    }
    if (host.empty()) {
        reason = "An address is required, e.g. 127.0.0.1:9100.";
        return false;
    }
    if (host.size() > 253) {
        reason = "The address is too long.";
        return false;
    }
    for (const char c : host)
        if (!HostCharacter(c)) {
            reason = "\"" + host + "\" is not an address or host name.";
            return false;
        }
    unsigned long value = 0;
    // At most five digits keep `value` below 100000, so it cannot overflow; 70000 gets through
    // here and fails the range check.
    bool digits = !port.empty() && port.size() <= 5;
    for (const char c : port) {
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits)
            value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!digits || value < 1 || value > 65535) {
        reason = "\"" + port + "\" is not a port number (1 to 65535).";
        return false;
    }
    // Written only after the checks above, so a refused text leaves Host and Port as they were;
    // ParseNetworkAddress has already set Kind by then.
    address.Host = host;
    address.Port = static_cast<std::uint16_t>(value);
    return true;
}

bool ParseNetworkAddress(const std::string& name, TNetworkAddress& address, std::string& reason) {
    for (const TPrefix& prefix : kPrefixes) {
        const std::string text = prefix.Text;
        if (!StartsWithNoCase(name, text))
            continue;
        address.Kind = prefix.Kind;
        return ParseHostPort(name.substr(text.size()), address, reason);
    }
    reason = "This is not a network port.";
    return false;
}

} // namespace lumetra
