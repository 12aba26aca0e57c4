/*
 * The tests run TIniFile against a real file: they put raw text on disk and read it back through
 * typed reads with a fallback, or write single keys and compare the whole file byte for byte. The
 * fixture gives each test its own scratch folder but no file, so a test that puts nothing there
 * starts from a missing one. The last test stands apart from the fixture and checks how the
 * settings path follows from the executable's.
 */
#include "app/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#ifndef _WIN32
#include "support/FileSizeLimit.h"
#endif

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
  protected:
    IniFileTest() {
        // The random number keeps runs that overlap apart, and the test's name does the same for
        // tests within a run.
        dir = fs::temp_directory_path() /
              ("lumetra-ini-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // Only the path is set here. The first-run test depends on the file not existing yet.
        file = dir / "lumetra-printer.ini";
    }
    ~IniFileTest() override { fs::remove_all(dir); }
    // Binary mode keeps "\n" and "\r\n" as given on Windows too. The temporary stream closes at
    // the end of the statement, so the text is on disk before a TIniFile is made.
    void Put(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::string Get() const {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path dir, file;
};

} // namespace

TEST_F(IniFileTest, ReadsWhatTheProfileFunctionsWould) {
    struct Case {
        const char* name;
        // A std::string can hold NUL bytes. The "binary junk" row passes the length 11 because its
        // first byte is NUL, which would otherwise end the text at once.
        std::string text;
        std::string port;
        std::int32_t baud;
    };
    // Port and baud are the results expected with the fallbacks "COM1" and 9600. For example,
    // 0x4B00 is 4*4096 + 11*256 = 19200, $FFFFFFFF fills all 32 bits and reads as -1, and
    // 99999999999 does not fit in 32 bits, so 9600 comes back.
    const Case cases[] = {
        {"missing file", "", "COM1", 9600},
        {"plain", "[Interface]\nPort=COM3\nBaud=19200\n", "COM3", 19200},
        {"case of sections and keys", "[INTERFACE]\nport=COM4\nBAUD=4800\n", "COM4", 4800},
        {"blanks around everything", "  [ Interface ]  \n  Port  =  /dev/ttyUSB0  \n Baud = 300 \n",
         "/dev/ttyUSB0", 300},
        {"quoted value", "[Interface]\nPort=\"COM 2\"\n", "COM 2", 9600},
        {"dollar hex", "[Interface]\nBaud=$2580\n", "COM1", 9600},
        {"0x hex", "[Interface]\nBaud=0x4B00\n", "COM1", 19200},
        {"0X hex", "[Interface]\nBaud=0X12C\n", "COM1", 300},
        {"negative", "[Interface]\nBaud=-5\n", "COM1", -5},
        {"hex bit pattern", "[Interface]\nBaud=$FFFFFFFF\n", "COM1", -1},
        {"not a number", "[Interface]\nBaud=fast\n", "COM1", 9600},
        {"number with junk", "[Interface]\nBaud=9600bps\n", "COM1", 9600},
        {"empty number", "[Interface]\nBaud=\n", "COM1", 9600},
        {"too big", "[Interface]\nBaud=99999999999\n", "COM1", 9600},
        {"bad hex", "[Interface]\nBaud=0x\n", "COM1", 9600},
        {"key in another section", "[Printer]\nPort=COM7\n", "COM1", 9600},
        {"first of two sections counts", "[Interface]\nPort=COM5\n[Interface]\nPort=COM6\n", "COM5",
         9600},
        {"comments are not keys", "[Interface]\n;Port=COM8\nPort=COM2\n", "COM2", 9600},
        {"CR LF line ends", "[Interface]\r\nPort=COM3\r\nBaud=2400\r\n", "COM3", 2400},
        {"byte-order mark", "\xEF\xBB\xBF[Interface]\nPort=COM9\n", "COM9", 9600},
        {"no final newline", "[Interface]\nPort=COM4", "COM4", 9600},
        {"binary junk around",
         std::string("\0\xff\x01[x\n\x80\x81=\x82\n", 11) + "[Interface]\nPort=COM3\n\0\0\0",
         "COM3", 9600},
        {"a very long line", std::string(1 << 20, 'x') + "\n[Interface]\nPort=COM2\n", "COM2",
         9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the file of the row before would remain for a row with empty text, which
        // stands for a missing file.
        fs::remove(file);
        if (!c.text.empty())
            Put(c.text);
        const TIniFile ini(file);
        EXPECT_EQ(ini.ReadString("Interface", "Port", "COM1"), c.port);
        EXPECT_EQ(ini.ReadInteger("Interface", "Baud", 9600), c.baud);
        // No row has a Buffer key, so the fallback must come back even where the section was
        // found.
        EXPECT_EQ(ini.ReadInteger("Interface", "Buffer", 4096), 4096);
    }
}

TEST_F(IniFileTest, AHundredMegabytesOfJunkDoNotHang) {
    {
        // The inner scope closes the stream, so all 100 MB are written out before the reading
        // starts.
        std::ofstream out(file, std::ios::binary);
        // A fixed seed gives the same junk on every run.
        std::mt19937 random(7);
        std::string block(1 << 20, '\0');
        for (int i = 0; i < 100; ++i) {
            for (auto& ch : block)
                ch = static_cast<char>(random());
            out << block;
        }
        // The leading newline ends whatever line the junk left open; otherwise the header would
        // not start a line of its own.
        out << "\n[Printer]\nLeft=12\n";
    }
    TIniFile ini(file);
    // The fallback is 0, so 12 can only come from the section behind the junk.
    EXPECT_EQ(ini.ReadInteger("Printer", "Left", 0), 12);
}

TEST_F(IniFileTest, WritesLoseNothingElse) {
    const std::string before = "; lumetra settings\n"
                               "\n"
                               "[Interface]\n"
                               "port=COM3\n"
                               "Baud=19200 ; fast\n"
                               "\n"
                               "[Other]\n"
                               "Key=Value\n"
                               "\n"
                               "[Printer]\n"
                               "Top=5\n";
    Put(before);
    TIniFile ini(file);
    ini.WriteString("Interface", "Port", "COM4"); // replaced, keeps the file's spelling
    ini.WriteInteger("Printer", "Left", 100);     // added to its section
    ini.WriteInteger("PRINTER", "Top", -20);      // case-insensitive section
    ini.WriteString("New", "Key", "x");           // a new section at the end
    // The file is read while ini still exists, so each write must reach the disk by itself. Left
    // was written before Top but stands below it: a new key goes after the section's last entry,
    // while an existing one changes in place.
    EXPECT_EQ(Get(), "; lumetra settings\n"
                     "\n"
                     "[Interface]\n"
                     "port=COM4\n"
                     "Baud=19200 ; fast\n"
                     "\n"
                     "[Other]\n"
                     "Key=Value\n"
                     "\n"
                     "[Printer]\n"
                     "Top=-20\n"
                     "Left=100\n"
                     "\n"
                     "[New]\n"
                     "Key=x\n");
    EXPECT_EQ(ini.ReadInteger("Printer", "Left", 0), 100);
}

TEST_F(IniFileTest, KeyGoesAfterTheLastEntryOfItsSectionNotAfterBlankLines) {
    Put("[Interface]\nPort=COM1\n\n\n[Printer]\n");
    TIniFile ini(file);
    ini.WriteInteger("Interface", "Baud", 1200);
    // Baud lands directly under Port, and both blank lines still separate the sections.
    EXPECT_EQ(Get(), "[Interface]\nPort=COM1\nBaud=1200\n\n\n[Printer]\n");
}

TEST_F(IniFileTest, KeepsCrLfAndTheByteOrderMark) {
    Put("\xEF\xBB\xBF[Interface]\r\nPort=COM1\r\n");
    TIniFile ini(file);
    ini.WriteString("Interface", "Port", "COM2");
    ini.WriteInteger("Printer", "Left", 3);
    // Added lines take the file's CR LF as well, including the blank one before the new section.
    EXPECT_EQ(Get(), "\xEF\xBB\xBF[Interface]\r\nPort=COM2\r\n\r\n[Printer]\r\nLeft=3\r\n");
}

TEST_F(IniFileTest, FirstRunWritesTheSectionsItNeeds) {
    TIniFile ini(file);
    ini.WriteString("Interface", "Port", "COM1");
    ini.WriteInteger("Printer", "Left", 10);
    ini.WriteInteger("Printer", "Top", 20);
    // The first section gets no blank line above it, and Top joins the [Printer] that the write
    // before it created.
    EXPECT_EQ(Get(), "[Interface]\nPort=COM1\n\n[Printer]\nLeft=10\nTop=20\n");
}

TEST_F(IniFileTest, ALineBreakInAValueCannotAddKeys) {
    TIniFile ini(file);
    ini.WriteString("Interface", "Port", "COM1\n[Evil]\nKey=1");
    EXPECT_EQ(ini.ReadString("Evil", "Key", "none"), "none");
    // Each line break became a space, so the value stays on one line and "[Evil]" is plain text
    // within it.
    EXPECT_EQ(ini.ReadString("Interface", "Port", ""), "COM1 [Evil] Key=1");
}

TEST_F(IniFileTest, AFailedWriteSaysUnableToWriteAndLeavesTheFileWhole) {
    // The parent folder is never created, so the file cannot be either.
    const fs::path nowhere = dir / "missing-folder" / "x.ini";
    TIniFile lost(nowhere);
    try {
        lost.WriteInteger("Printer", "Left", 1);
        // Reached only if the write did not throw.
        FAIL() << "no error";
    } catch (const TIniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + nowhere.string());
    }

#ifndef _WIN32
    // A write cut short (here by a file-size limit, as by a full disk) leaves the old file.
    const std::string original = "[Interface]\nPort=COM2\n" + std::string(4000, ';') + "\n";
    Put(original);
    TIniFile ini(file);
    {
        // The limit is made after Put, which has to write the whole text, and its scope ends
        // before the checks.
        const test::TFileSizeLimit limit(2000);
        EXPECT_THROW(ini.WriteString("Interface", "Port", "COM3"), TIniWriteError);
    }
    EXPECT_EQ(Get(), original);
    // Counts whatever is in the folder besides the settings file, such as a partly written copy.
    int leftovers = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        leftovers += entry.path() != file;
    EXPECT_EQ(leftovers, 0);
#endif
}

TEST(SettingsFileName, IsTheExecutableWithAnIniExtension) {
    const fs::path exe = ExecutablePath();
    ASSERT_TRUE(exe.is_absolute());
    // The stem leaves out ".exe", so one expectation serves Windows and the other platforms. It
    // also ties the test to the name of its binary.
    EXPECT_EQ(exe.stem(), "settings_tests");
    // The folder is the executable's, whatever the working directory is.
    EXPECT_EQ(SettingsFileName(), exe.parent_path() / "settings_tests.ini");
}
