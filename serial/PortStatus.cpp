#include "PortStatus.h"

namespace lumetra {

namespace {
constexpr const char* kDot = " \u00b7 ";

const char* FaultWords(TPortFault fault) {
    switch (fault) {
    case TPortFault::NotFound:
        return "not found";
    case TPortFault::Permission:
        return "no permission";
    case TPortFault::Busy:
        return "in use by another program";
    case TPortFault::NotSerial:
        return "not a serial device";
    // None has no words of its own and shares the general answer with Other.
    case TPortFault::None:
    case TPortFault::Other:
        break;
    }
    return "cannot be opened";
}
} // namespace

std::string PortStatusText(const TPortStatus& status, const std::string& shown) {
    if (status.State == TPortState::Closed)
        return "No port open";
    std::string text = shown.empty() ? status.Name : shown;
    if (text.empty())
        text = "(no name)";
    if (!status.Label.empty() || !status.Reason.empty()) {
        if (status.State == TPortState::Failed)
            return text + kDot + "failed: " + status.Reason;
        if (status.ServerBaud > 0)
            text += kDot + std::to_string(status.ServerBaud) + " baud";
        return text + kDot + status.Label;
    }
    // The device, unless the name says it already ("FTDI ... (ttyUSB0)").
    const std::size_t slash = status.Device.rfind('/');
    const std::string leaf =
        "(" + (slash == std::string::npos ? status.Device : status.Device.substr(slash + 1)) + ")";
    const bool named = text.size() >= leaf.size() &&
                       text.compare(text.size() - leaf.size(), leaf.size(), leaf) == 0;
    if (!status.Device.empty() && status.Device != status.Name && status.Device != text && !named)
        text += kDot + status.Device;
    switch (status.State) {
    case TPortState::Connected:
        text += kDot + std::to_string(status.Baud) + " baud";
        if (status.BaudRefused)
            text += " refused";
        return text + kDot + "connected";
    case TPortState::Waiting:
        if (status.OtherDevice)
            return text + kDot + "another device is there" + kDot + "waiting for the device";
        return text + kDot + "waiting for the device";
    case TPortState::Ended:
        return text + kDot + "pseudo-terminal closed";
    case TPortState::Failed:
        return text + kDot + "failed: " + FaultWords(status.Fault);
    case TPortState::Closed:
        break;
    }
    return text;
}

std::string PortFaultReason(TPortFault fault) {
    switch (fault) {
    case TPortFault::NotFound:
        return "There is no such device. Is the adapter plugged in?";
    case TPortFault::Permission:
        // The advice depends on the system, so the platform's backend words it.
        return PortPermissionAdvice();
    case TPortFault::Busy:
        return "Another program is using this port. Close it, then pick the port again.";
    case TPortFault::NotSerial:
        return "This is not a serial device.";
    case TPortFault::None:
    case TPortFault::Other:
        break;
    }
    return "The system refused to open it.";
}

std::string PortOpenMessage(const std::string& name, TPortFault fault) {
    return "Cannot open port " + name + ".\n" + PortFaultReason(fault);
}

std::string PortBaudMessage(const std::string& name, std::int32_t baud) {
    return "Port " + name + " does not take " + std::to_string(baud) +
           " baud; the line keeps its old speed. Set another \"Baud\" in the settings file.";
}

} // namespace lumetra
