#include "serial/SerialPort.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace lumetra;
using lumetra::test::TPty;

namespace {

struct TPortFixture : ::testing::Test {
    TPortFixture() {
        port.OnMessage = [this](const std::string& m) { messages.push_back(m); };
    }
    TSerialPort port;
    std::vector<std::string> messages;
};

} // namespace

TEST_F(TPortFixture, OpensAPtyRaw8N1WithoutEcho) {
    TPty pty;
    // Give the line cooked, echoing settings first, as a fresh terminal has.
    termios cooked{};
    ASSERT_EQ(tcgetattr(pty.Master(), &cooked), 0);
    cooked.c_lflag |= ECHO | ICANON | ISIG;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST;
    tcsetattr(pty.Master(), TCSANOW, &cooked);

    port.PortName = pty.SlavePath();
    port.FBaud = 9600;
    port.OpenPort();
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_NE(port.Handle(), kInvalidPort);

    termios tio{};
    ASSERT_EQ(tcgetattr(static_cast<int>(port.Handle()), &tio), 0);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB));
    EXPECT_FALSE(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    EXPECT_FALSE(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP));
    EXPECT_FALSE(tio.c_oflag & OPOST);
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B9600));

    // Nothing comes back to the calculator side, XON/XOFF and CR included.
    pty.Write(std::string("\x11\x13\r\nAB\x1b\xf7", 8));
    EXPECT_EQ(pty.ReadBack(100), "");
    std::uint32_t queued = 0;
    ASSERT_TRUE(PortQueuedBytes(port.Handle(), queued));
    EXPECT_EQ(queued, 8u); // every byte arrives unchanged
    std::string got;
    for (std::uint32_t n = 0, i = 0; i < 8; ++i) {
        std::uint8_t b = 0;
        ASSERT_TRUE(PortReadBytes(port.Handle(), &b, 1, n));
        ASSERT_EQ(n, 1u);
        got += static_cast<char>(b);
    }
    EXPECT_EQ(got, std::string("\x11\x13\r\nAB\x1b\xf7", 8));
}

TEST_F(TPortFixture, OpenPurgesWhatWaitedBefore) {
    TPty pty;
    pty.Write("stale");
    port.PortName = pty.SlavePath();
    port.OpenPort();
    std::uint32_t queued = 99;
    ASSERT_TRUE(PortQueuedBytes(port.Handle(), queued));
    EXPECT_EQ(queued, 0u);
}

TEST_F(TPortFixture, ASecondOpenOfTheSamePortFails) {
    TPty pty;
    port.PortName = pty.SlavePath();
    port.OpenPort();
    ASSERT_NE(port.Handle(), kInvalidPort);
    TPortFault fault = TPortFault::None;
    EXPECT_EQ(PortOpen(pty.SlavePath(), &fault), kInvalidPort);
    EXPECT_EQ(fault, TPortFault::Busy);

    TSerialPort other;
    std::vector<std::string> said;
    other.OnMessage = [&](const std::string& m) { said.push_back(m); };
    other.PortName = pty.SlavePath();
    other.OpenPort();
    EXPECT_EQ(other.Handle(), kInvalidPort);
    EXPECT_EQ(said, std::vector<std::string>{PortOpenMessage(pty.SlavePath(), TPortFault::Busy)});

    port.ClosePort(); // released: now it opens
    other.OpenPort();
    EXPECT_NE(other.Handle(), kInvalidPort);
}

// The line's exclusivity must go with our handle: left set on a line that someone
// else still holds open (the pty's holder here, a getty or modem tool on a real
// port), it keeps every unprivileged open out, ours included. Root ignores the
// flag, so it is read back rather than trusted to show in a reopen.
TEST_F(TPortFixture, ClosingGivesUpExclusivitySoAnOrdinaryUserCanReopen) {
    TPty pty;
    int exclusive = -1;
    for (int round = 0; round < 3; ++round) {
        port.PortName = pty.SlavePath();
        port.OpenPort();
        ASSERT_EQ(messages, std::vector<std::string>{}) << "round " << round;
        ASSERT_EQ(ioctl(pty.Holder(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        port.ClosePort();
        ASSERT_EQ(ioctl(pty.Holder(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << "TIOCEXCL outlived the close";
    }
    // A refused second open must not clear the holder's exclusivity either.
    port.OpenPort();
    EXPECT_EQ(PortOpen(pty.SlavePath()), kInvalidPort);
    ASSERT_EQ(ioctl(pty.Holder(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
}

namespace {

// Opens `name` with the file-system rights of an ordinary user when run as root
// (setfsuid drops CAP_DAC_OVERRIDE for this thread only), as itself otherwise.
void OpenAsOrdinaryUser(TSerialPort& port, const std::string& name) {
    const bool root = ::geteuid() == 0;
    if (root)
        ::setfsuid(65534);
    port.PortName = name;
    port.OpenPort();
    if (root)
        ::setfsuid(0);
}

} // namespace

TEST_F(TPortFixture, FailuresSayWhyAndLeaveNoPort) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lumetra-ports-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "not-a-port";
    std::ofstream(file) << "regular file";
    TPty held, locked;
    TSerialPort holder;
    holder.PortName = held.SlavePath();
    holder.OpenPort();
    ASSERT_NE(holder.Handle(), kInvalidPort);
    // A device this user may not open: 0600 and root's when run as root (opened
    // below as another user), mode 0 when run as an ordinary user.
    ASSERT_EQ(::chmod(locked.SlavePath().c_str(), ::geteuid() == 0 ? 0600 : 0), 0);

    struct Case {
        std::string name;
        TPortFault fault;
    };
    const Case cases[] = {
        {"", TPortFault::NotFound},
        {"/dev/lumetra-no-such-port", TPortFault::NotFound},
        {(dir / "missing" / "ttyUSB0").string(), TPortFault::NotFound},
        {locked.SlavePath(), TPortFault::Permission},
        {held.SlavePath(), TPortFault::Busy},
        {file.string(), TPortFault::NotSerial},
        {dir.string(), TPortFault::NotSerial},
        {"/dev/null", TPortFault::NotSerial}, // a device, but no terminal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        if (c.fault == TPortFault::Permission)
            OpenAsOrdinaryUser(port, c.name);
        else {
            port.PortName = c.name;
            port.OpenPort();
        }
        EXPECT_EQ(port.Handle(), kInvalidPort);
        EXPECT_EQ(port.Status().State, TPortState::Failed);
        EXPECT_EQ(port.Status().Fault, c.fault);
        ASSERT_EQ(messages.size(), 1u);
        // The first line stays as it always was; the reason follows.
        EXPECT_EQ(messages[0], PortOpenMessage(c.name, c.fault));
        EXPECT_EQ(messages[0].substr(0, messages[0].find('\n')),
                  "Cannot open port " + c.name + ".");
    }
    EXPECT_EQ(std::filesystem::file_size(file), 12u);                   // never truncated
    EXPECT_FALSE(std::filesystem::exists("/dev/lumetra-no-such-port")); // never created
    std::filesystem::remove_all(dir);
}

TEST(PortStatusText, NamesThePortItsDeviceTheSpeedAndTheState) {
    TPortStatus s;
    EXPECT_EQ(PortStatusText(s), "No port open");
    s = {TPortState::Connected, "COM3", "/dev/ttyS2", 9600, false, TPortFault::None};
    EXPECT_EQ(PortStatusText(s), "COM3 \u00b7 /dev/ttyS2 \u00b7 9600 baud \u00b7 connected");
    s.BaudRefused = true;
    s.Baud = 14400;
    EXPECT_EQ(PortStatusText(s),
              "COM3 \u00b7 /dev/ttyS2 \u00b7 14400 baud refused \u00b7 connected");
    s.State = TPortState::Waiting;
    EXPECT_EQ(PortStatusText(s), "COM3 \u00b7 /dev/ttyS2 \u00b7 waiting for the device");
    s = {TPortState::Failed, "/dev/ttyUSB0", "/dev/ttyUSB0", 9600, false, TPortFault::Permission};
    EXPECT_EQ(PortStatusText(s), "/dev/ttyUSB0 \u00b7 failed: no permission");
    s = {TPortState::Connected,
         "/dev/serial/by-id/usb-FTDI_X-if00-port0",
         "/dev/ttyUSB0",
         9600,
         false,
         TPortFault::None};
    EXPECT_EQ(PortStatusText(s, "FTDI X (ttyUSB0)"), // the name has the device already
              "FTDI X (ttyUSB0) \u00b7 9600 baud \u00b7 connected");
    EXPECT_NE(PortFaultReason(TPortFault::Permission).find("dialout"), std::string::npos);
}

TEST_F(TPortFixture, ARateTheDeviceRefusesIsSaidAndThePortStaysOpen) {
    TPty pty;
    port.PortName = pty.SlavePath();
    port.FBaud = 0; // no device takes it
    port.OpenPort();
    EXPECT_NE(port.Handle(), kInvalidPort);
    EXPECT_EQ(messages, std::vector<std::string>{PortBaudMessage(pty.SlavePath(), 0)});
    EXPECT_EQ(port.Status().State, TPortState::Connected);
    EXPECT_TRUE(port.Status().BaudRefused);
}

TEST_F(TPortFixture, ReopeningClosesTheOldPortFirst) {
    TPty a, b;
    port.PortName = a.SlavePath();
    port.OpenPort();
    port.PortName = b.SlavePath();
    port.OpenPort();
    EXPECT_TRUE(messages.empty());
    // The first port was released: it can be opened again.
    const TPortHandle again = PortOpen(a.SlavePath());
    EXPECT_NE(again, kInvalidPort);
    PortClose(again);
    // A failed switch leaves no port open.
    port.PortName = "/dev/lumetra-no-such-port";
    port.OpenPort();
    EXPECT_EQ(port.Handle(), kInvalidPort);
    const TPortHandle bAgain = PortOpen(b.SlavePath());
    EXPECT_NE(bAgain, kInvalidPort);
    PortClose(bAgain);
}

TEST(PortLayer, AnUnpluggedDeviceFailsOrReadsNothingButNeverHangs) {
    TPty pty;
    const TPortHandle h = PortOpen(pty.SlavePath());
    ASSERT_NE(h, kInvalidPort);
    pty.CloseHolder();
    pty.CloseMaster();
    std::uint32_t queued = 0;
    const bool status = PortQueuedBytes(h, queued);
    EXPECT_TRUE(!status || queued == 0);
    std::uint8_t b = 0;
    std::uint32_t got = 7;
    PortReadBytes(h, &b, 1, got);
    EXPECT_EQ(got, 0u);
    PortClose(h);
}

TEST(PortLayer, InvalidHandleFailsEveryPoll) {
    std::uint32_t queued = 1;
    EXPECT_FALSE(PortQueuedBytes(kInvalidPort, queued));
    EXPECT_EQ(queued, 0u);
}
