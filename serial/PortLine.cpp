/*
 * Passes a port's status from the thread driving the line to the one showing it, and picks the
 * line class for a port name. Status and late message are copied in and out under one lock, while
 * an atomic flag beside them lets a poller ask for news without taking it. The network form found
 * here only selects the class.
 */
#include "PortLine.h"

#include "DevicePort.h"
#include "NetworkAddress.h"
#include "NetworkPort.h"

#include <utility>

namespace lumetra {

TPortStatus TPortReport::Status() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FStatus;
}

void TPortReport::SetStatus(const TPortStatus& status) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Leaves before the flag is raised, so reporting the same state again does not count as a
        // change.
        if (FStatus == status)
            return;
        FStatus = status;
    }
    // Raised after the status is stored, so a reader that sees the flag and then calls Status gets
    // this status or a newer one.
    FChanged.store(true);
}

// Does not raise FChanged, so TakeChanged never announces it; a second text set before the first
// is taken replaces it.
void TPortReport::SetLateMessage(std::string text) {
    std::lock_guard<std::mutex> guard(FLock);
    FLateMessage = std::move(text);
}

std::string TPortReport::TakeLateMessage() {
    std::lock_guard<std::mutex> guard(FLock);
    return std::exchange(FLateMessage, std::string());
}

TPortKind PortKindOf(const std::string& name) {
    TNetworkKind form = TNetworkKind::Connect;
    if (!NetworkPortForm(name, form))
        return TPortKind::Device;
    switch (form) {
    case TNetworkKind::Listen:
        return TPortKind::Listen;
    case TNetworkKind::Connect:
        return TPortKind::Connect;
    case TNetworkKind::Telnet:
        return TPortKind::Telnet;
    case TNetworkKind::Datagram:
        return TPortKind::Datagram;
    }
    // Reached only if form holds none of the four values; without a default label, compilers can
    // warn about an unhandled new form.
    return TPortKind::Connect;
}

std::unique_ptr<TPortLine> MakePortLine(const TPortSettings& settings, TPortReport& report) {
    switch (PortKindOf(settings.Name)) {
    case TPortKind::Device:
        return std::make_unique<TDevicePort>(settings, report);
    case TPortKind::Listen:
    case TPortKind::Connect:
    case TPortKind::Telnet:
    case TPortKind::Datagram:
        break;
    }
    // Every network form: the port reads the form from the name itself.
    return std::make_unique<TNetworkPort>(settings, report);
}

} // namespace lumetra
