#include "serial/SerialPort.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
        ASSERT_TRUE(PortReadByte(port.Handle(), b, n));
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
    EXPECT_EQ(PortOpen(pty.SlavePath()), kInvalidPort);

    TSerialPort other;
    std::vector<std::string> said;
    other.OnMessage = [&](const std::string& m) { said.push_back(m); };
    other.PortName = pty.SlavePath();
    other.OpenPort();
    EXPECT_EQ(other.Handle(), kInvalidPort);
    EXPECT_EQ(said, std::vector<std::string>{"Cannot open port " + pty.SlavePath() + "."});

    port.ClosePort(); // released: now it opens
    other.OpenPort();
    EXPECT_NE(other.Handle(), kInvalidPort);
}

TEST_F(TPortFixture, FailuresShowTheExactMessageAndLeaveNoPort) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("lumetra-not-a-port-" + std::to_string(getpid()));
    std::ofstream(file) << "regular file";
    struct Case {
        std::string name, message;
    };
    const Case cases[] = {
        {"", "Cannot open port ."},
        {file.string(), "Cannot open port " + file.string() + "."},
        {"/dev/lumetra-no-such-port", "Cannot open port /dev/lumetra-no-such-port."},
        {"/dev/null", "Cannot open port /dev/null."}, // a device, but no terminal
    };
    for (const auto& c : cases) {
        messages.clear();
        port.PortName = c.name;
        port.OpenPort();
        EXPECT_EQ(port.Handle(), kInvalidPort) << c.name;
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
    EXPECT_EQ(std::filesystem::file_size(file), 12u); // never truncated
    std::filesystem::remove(file);
    EXPECT_FALSE(std::filesystem::exists("/dev/lumetra-no-such-port")); // never created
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
    PortReadByte(h, b, got);
    EXPECT_EQ(got, 0u);
    PortClose(h);
}

TEST(PortLayer, InvalidHandleFailsEveryPoll) {
    std::uint32_t queued = 1;
    EXPECT_FALSE(PortQueuedBytes(kInvalidPort, queued));
    EXPECT_EQ(queued, 0u);
}
