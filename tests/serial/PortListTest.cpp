// The port list from a device folder of the test's own: the names it holds are
// listed, never opened (the entries here are plain files and dangling links).
#include "serial/PortList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace lumetra;
namespace fs = std::filesystem;

TEST(PortList, ComOneToNineFirstThenTheAdaptersPresent) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dev = fs::temp_directory_path() / ("lumetra-dev-" + std::to_string(getpid()));
    fs::create_directories(dev / "serial" / "by-id");
    // ttyUSB10 is there with ttyUSB2 because sorting as text would put 10 before 2. ttyS0,
    // ttyUSBx, ttyAMA0 and console must add no entries.
    for (const char* name :
         {"ttyUSB10", "ttyUSB2", "ttyUSB0", "ttyACM0", "ttyS0", "ttyUSBx", "ttyAMA0", "console"})
        std::ofstream(dev / name) << "";
    // A relative target resolves from the link's own folder, so two levels up from by-id is the
    // test's device folder.
    fs::create_symlink("../../ttyUSB0",
                       dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    fs::create_symlink("../../ttyACM0",
                       dev / "serial" / "by-id" / "usb-Arduino__www.arduino.cc__0043_7563-if00");

    const std::vector<TPortEntry> ports = ListPorts(dev.string());
    std::vector<std::string> names, texts, devices;
    for (const auto& p : ports) {
        names.push_back(p.Name);
        texts.push_back(p.Text);
        devices.push_back(p.Device);
    }
    const std::string d = dev.string();
    const std::string byId = d + "/serial/by-id/";
    // By-id links come sorted by name, Arduino before FTDI although created later, then the plain
    // nodes: ttyUSB in number order, then ttyACM. An adapter with a link is listed under both
    // names, giving 9 + 2 + 4 = 15 entries.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                         byId + "usb-Arduino__www.arduino.cc__0043_7563-if00",
                         byId + "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", d + "/ttyUSB0",
                         d + "/ttyUSB2", d + "/ttyUSB10", d + "/ttyACM0"}));
    EXPECT_EQ(texts[2], "COM3");
    EXPECT_EQ(devices[2], d + "/ttyS2"); // the device a COM name opens, present or not
    // Each underscore becomes one space, so the double ones stay double; the node the link leads
    // to follows in parentheses.
    EXPECT_EQ(texts[9], "Arduino  www.arduino.cc  0043 7563 (ttyACM0)");
    EXPECT_EQ(texts[10], "FTDI FT232R USB UART A50285BI (ttyUSB0)");
    EXPECT_EQ(devices[10], d + "/ttyUSB0");
    EXPECT_EQ(texts[11], d + "/ttyUSB0");

    // Unplugged: the by-id link and the node go, and so do their entries.
    fs::remove(dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    fs::remove(dev / "ttyUSB0");
    // 15 entries become 13, as ttyUSB0 was listed twice.
    EXPECT_EQ(ListPorts(dev.string()).size(), ports.size() - 2);
    fs::remove_all(dev);
}

TEST(PortList, WithoutAnyDevicesItIsComOneToNine) {
    const std::vector<TPortEntry> ports = ListPorts("/nonexistent/lumetra-dev");
    // An ASSERT, because front() and back() below are undefined on an empty list.
    ASSERT_EQ(ports.size(), 9u);
    EXPECT_EQ(ports.front().Name, "COM1");
    EXPECT_EQ(ports.back().Name, "COM9");
    // COM numbers start at 1 and ttyS numbers at 0, so COM9 maps to ttyS8.
    EXPECT_EQ(ports.back().Device, "/nonexistent/lumetra-dev/ttyS8");
}

TEST(PortList, FriendlyNames) {
    // Only the leading "usb-" and the trailing interface and port parts go; the hyphen inside
    // "USB-Serial" stays.
    EXPECT_EQ(FriendlyPortName("usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0"),
              "Prolific Technology Inc. USB-Serial Controller");
    EXPECT_EQ(FriendlyPortName("usb-1a86_USB_Serial-if00-port0"), "1a86 USB Serial");
    EXPECT_EQ(FriendlyPortName("pci-0000:00:16.3"), "0000:00:16.3");
    // Cutting the suffix here would leave an empty name, so the input comes back whole.
    EXPECT_EQ(FriendlyPortName("-port0"), "-port0");
}
