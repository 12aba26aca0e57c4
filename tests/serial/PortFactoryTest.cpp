// Which kind of port each name opens: the one factory's table, a name a row.
// Nothing is opened here; the ports the rows make are only looked at.
#include "serial/DevicePort.h"
#include "serial/NetworkPort.h"
#include "serial/PortLine.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

using namespace lumetra;

namespace {

struct TCase {
    const char* Row;
    std::string Name;
    TPortKind Kind;
};
// The row's name, where the test's name and a failure show the parameter.
void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.Row;
}

class PortFactoryTable : public ::testing::TestWithParam<TCase> {};

} // namespace

TEST_P(PortFactoryTable, TheNameAloneChoosesTheKindOfPort) {
    const TCase& c = GetParam();
    SCOPED_TRACE("\"" + c.Name + "\"");
    EXPECT_EQ(PortKindOf(c.Name), c.Kind);
    TPortSettings settings;
    settings.Name = c.Name;
    TPortReport report;
    const std::unique_ptr<TPortLine> line = MakePortLine(settings, report);
    ASSERT_NE(line, nullptr);
    const bool device = dynamic_cast<TDevicePort*>(line.get()) != nullptr;
    const bool network = dynamic_cast<TNetworkPort*>(line.get()) != nullptr;
    EXPECT_EQ(device, c.Kind == TPortKind::Device);
    EXPECT_EQ(network, c.Kind != TPortKind::Device);
    // Made, not opened: nothing to show yet and no handle.
    EXPECT_EQ(line->Handle(), kInvalidPort);
    EXPECT_EQ(report.Status(), TPortStatus{});
}

INSTANTIATE_TEST_SUITE_P(
    Names, PortFactoryTable,
    ::testing::Values(
        TCase{"com_name", "COM1", TPortKind::Device},
        TCase{"com_name_in_lower_case", "com12", TPortKind::Device},
        TCase{"device_path", "/dev/ttyUSB0", TPortKind::Device},
        TCase{"pseudo_terminal", "/dev/pts/3", TPortKind::Device},
        TCase{"by_id_path", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
              TPortKind::Device},
        TCase{"windows_device_name", "\\\\.\\COM12", TPortKind::Device},
        TCase{"empty", "", TPortKind::Device},
        TCase{"listen", "tcp-listen://127.0.0.1:9100", TPortKind::Listen},
        TCase{"connect", "tcp://192.0.2.7:2000", TPortKind::Connect},
        TCase{"telnet", "rfc2217://serial-server.example:4001", TPortKind::Telnet},
        TCase{"datagram", "udp://[::1]:9100", TPortKind::Datagram},
        TCase{"prefix_in_upper_case", "TCP-LISTEN://127.0.0.1:9100", TPortKind::Listen},
        TCase{"prefix_in_mixed_case", "Rfc2217://127.0.0.1:4001", TPortKind::Telnet},
        // A network form with a bad address is still that form: it fails to open
        // with the reason, rather than being tried as a device.
        TCase{"listen_without_address", "tcp-listen://:9100", TPortKind::Listen},
        TCase{"connect_without_port", "tcp://127.0.0.1", TPortKind::Connect},
        TCase{"telnet_with_an_open_bracket", "rfc2217://[::1:9100", TPortKind::Telnet},
        TCase{"datagram_with_nothing_after_it", "udp://", TPortKind::Datagram},
        TCase{"connect_to_port_zero", "tcp://127.0.0.1:0", TPortKind::Connect},
        // Only the prefix counts: these are device names.
        TCase{"scheme_without_slashes", "tcp:127.0.0.1:9100", TPortKind::Device},
        TCase{"scheme_with_one_slash", "tcp:/127.0.0.1:9100", TPortKind::Device},
        TCase{"scheme_alone", "tcp", TPortKind::Device},
        TCase{"another_scheme", "ftp://127.0.0.1:21", TPortKind::Device},
        TCase{"form_inside_a_path", "/dev/serial/by-id/tcp://127.0.0.1:9100", TPortKind::Device},
        TCase{"space_before_the_form", " tcp://127.0.0.1:9100", TPortKind::Device}),
    [](const auto& info) { return std::string(info.param.Row); });
