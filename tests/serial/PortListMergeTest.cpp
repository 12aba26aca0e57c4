// The Windows port list from recorded answers of the registry and SetupAPI.
#include "serial/PortList.h"

#include <gtest/gtest.h>

using namespace lumetra;

namespace {

// Flattens the list so that one string comparison checks order, names, texts and devices together.
// An entry with a device reads "COM10=COM10@\Device\Serial1;", one without leaves out the "@"
// part, and an empty list gives an empty string.
std::string Texts(const std::vector<TPortEntry>& ports) {
    std::string out;
    for (const TPortEntry& port : ports)
        out += port.Name + "=" + port.Text + (port.Device.empty() ? "" : "@" + port.Device) + ";";
    return out;
}

// Rows whose extra ports all sort after COM9 append to this; rows that change one of the first
// nine spell the whole list out.
const std::string kNine = "COM1=COM1;COM2=COM2;COM3=COM3;COM4=COM4;COM5=COM5;COM6=COM6;COM7=COM7;"
                          "COM8=COM8;COM9=COM9;";

} // namespace

TEST(PortListMerge, NothingPresentGivesComOneToNine) {
    EXPECT_EQ(Texts(MergePortList({}, {})), kNine);
}

TEST(PortListMerge, RecordedMachines) {
    struct TCase {
        const char* What;
        // Driver device by port number. The map iterates by key, so the row written as 12, 10
        // arrives as 10, 12; key 0 must add no entry.
        std::map<int, std::string> Present;
        // Port name and friendly name. A vector keeps order and duplicates, which the row with two
        // COM2 devices needs, since the first must win. Names match whatever their case: "com4"
        // lands on COM4 and, lacking "(COM4)", has it appended to its text.
        std::vector<TPortDevice> Devices;
        std::string Expected;
    };
    const TCase cases[] = {
        {"a USB adapter on COM3: its friendly name in its place, its driver as the device",
         {{3, "\\Device\\VCP0"}},
         {{"COM3", "USB Serial Port (COM3)"}},
         "COM1=COM1;COM2=COM2;COM3=USB Serial Port (COM3)@\\Device\\VCP0;COM4=COM4;COM5=COM5;"
         "COM6=COM6;COM7=COM7;COM8=COM8;COM9=COM9;"},
        {"ports above nine in number order after COM9, by their bare names",
         {{12, "\\Device\\Serial2"}, {10, "\\Device\\Serial1"}},
         {{"COM12", "Prolific USB-to-Serial Comm Port (COM12)"}},
         kNine + "COM10=COM10@\\Device\\Serial1;COM12=Prolific USB-to-Serial Comm Port "
                 "(COM12)@\\Device\\Serial2;"},
        {"a friendly name without the port gets it added",
         {{4, "\\Device\\Serial0"}},
         {{"com4", "Communications Port"}},
         "COM1=COM1;COM2=COM2;COM3=COM3;COM4=Communications Port (COM4)@\\Device\\Serial0;"
         "COM5=COM5;COM6=COM6;COM7=COM7;COM8=COM8;COM9=COM9;"},
        {"a device the registry's map does not name is still listed",
         {},
         {{"COM17", "Bluetooth link (COM17)"}},
         kNine + "COM17=Bluetooth link (COM17);"},
        {"printer ports, nameless and broken entries are left out",
         {{0, "\\Device\\Bad"}},
         {{"LPT1", "Printer Port (LPT1)"},
          {"", "Nothing"},
          {"COM", "x"},
          {"COM0", "y"},
          {"COMx1", "z"},
          {"COM99999", "too long"}},
         kNine},
        {"two devices claiming one port: the first name is shown",
         {},
         {{"COM2", "First (COM2)"}, {"COM2", "Second (COM2)"}},
         "COM1=COM1;COM2=First (COM2);COM3=COM3;COM4=COM4;COM5=COM5;COM6=COM6;COM7=COM7;"
         "COM8=COM8;COM9=COM9;"},
        {"a device without a friendly name shows its port",
         {},
         {{"COM11", ""}},
         kNine + "COM11=COM11;"},
        {"non-ASCII friendly names pass unchanged",
         {},
         {{"COM5", "Serieller Anschluss \xc3\xbc (COM5)"}},
         "COM1=COM1;COM2=COM2;COM3=COM3;COM4=COM4;COM5=Serieller Anschluss \xc3\xbc (COM5);"
         "COM6=COM6;COM7=COM7;COM8=COM8;COM9=COM9;"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and What in the message tells which
    // row failed.
    for (const TCase& c : cases)
        EXPECT_EQ(Texts(MergePortList(c.Present, c.Devices)), c.Expected) << c.What;
}
