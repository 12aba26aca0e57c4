// What the port is doing, as the user reads it: the connection state that the
// status bar shows and the reasons that the "Cannot open port" box gives.
//
// The port behind the name (a TDevicePort or a TNetworkPort) fills a TPortStatus
// (UI thread on open and close, reader thread on unplug, reconnect and a network
// peer's coming and going); the window turns it into text on the UI thread.
#pragma once

#include "PortLayer.h"

#include <cstdint>
#include <string>

namespace lumetra {

enum class TPortState {
    Closed,    // no port chosen or opened yet
    Connected, // open and configured
    Waiting,   // the device went away; reopened quietly as soon as it is back
    Failed,    // the last open failed (Fault says why); no retries
    Ended,     // a pseudo-terminal that closed: not reopened (picking it again tries once)
};

struct TPortStatus {
    TPortState State = TPortState::Closed;
    std::string Name;         // PortName as it was opened
    std::string Device;       // the device it led to, symlinks followed
    std::int32_t Baud = 0;    // the rate asked for
    bool BaudRefused = false; // the device would not take it; the line kept its old speed
    TPortFault Fault = TPortFault::None;
    bool OtherDevice = false; // Waiting: another adapter is under the name, not the one first seen
    // A network input: what it is doing ("listening on 127.0.0.1:9100"), and why it
    // failed, in words (Fault is then Other).
    std::string Label = {};
    std::string Reason = {};
    // A serial server's line speed as it reported it (rfc2217://); 0 until it has.
    std::int32_t ServerBaud = 0;
    bool operator==(const TPortStatus&) const = default;
};

// The status bar's text, e.g. "COM3 · /dev/ttyS2 · 9600 baud · connected", or
// for a network input "rfc2217://192.0.2.7:2000 · 9600 baud · connected to
// 192.0.2.7:2000" (the speed only once the server has told it). `shown` names the
// port as the list does (Name when empty); the device is left out when it is the
// same as the name.
std::string PortStatusText(const TPortStatus& status, const std::string& shown = {});

// Plain words for a failed open and what to do about it, one or two sentences.
std::string PortFaultReason(TPortFault fault);

// The open failure box: "Cannot open port <name>." then the reason on the next line.
std::string PortOpenMessage(const std::string& name, TPortFault fault);

// The box for a rate the device refused.
std::string PortBaudMessage(const std::string& name, std::int32_t baud);

} // namespace lumetra
