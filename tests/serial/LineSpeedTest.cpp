// Rates outside the fixed table are really set: read back with TCGETS2, which
// (unlike tcgetattr) reports any rate. Apart from the other serial tests because
// <asm/termbits.h> cannot share a file with <termios.h>.
#include "serial/SerialPort.h"
#include "support/Pty.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

using namespace lumetra;
using lumetra::test::TPty;

TEST(LineSpeed, AnyRateThePtyTakesIsSetAndReadsBack) {
    for (const std::int32_t baud : {14400, 250000, 9600, 31250, 115200}) {
        SCOPED_TRACE(baud);
        TPty pty;
        TSerialPort port;
        std::vector<std::string> messages;
        port.SetMessageHandler([&](const std::string& m) { messages.push_back(m); });
        port.OpenPort({.Name = pty.SlavePath(), .Baud = baud});
        ASSERT_NE(port.Handle(), kInvalidPort);
        EXPECT_TRUE(messages.empty());
        EXPECT_FALSE(port.Status().BaudRefused);
        termios2 tio{};
        ASSERT_EQ(ioctl(static_cast<int>(port.Handle()), TCGETS2, &tio), 0);
        EXPECT_EQ(tio.c_ospeed, static_cast<speed_t>(baud));
        EXPECT_EQ(tio.c_ispeed, static_cast<speed_t>(baud));
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        // Raw, as at the fixed rates.
        EXPECT_FALSE(tio.c_lflag & (ECHO | ICANON));
    }
}
