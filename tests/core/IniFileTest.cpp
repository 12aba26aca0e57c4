/*
 * Checks TIniFile and the helpers around it: how settings are parsed, what a write may change in
 * the file, how failures are reported, and where the settings file is chosen. Most tests put exact
 * bytes on disk, act through a TIniFile, then compare the raw file with the expected bytes, so
 * line ends and stray characters count as much as values. The fixture gives each of its tests a
 * folder of its own, and some tests list that folder afterwards to show that no extra file was
 * left. The tests on links, modes and folder rights run on POSIX systems only, and the last one
 * does its checks in an unprivileged run.
 */
#include "core/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#ifndef _WIN32
#include "support/FileSizeLimit.h"
#include "support/SharedFolder.h"
#include "support/Unprivileged.h"

#include <sys/stat.h>
#endif

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

// Test files live in the build folder where it is known (they must be reachable
// by the unprivileged runs), else in the temporary folder.
fs::path ScratchFolder() {
#ifdef LUMETRA_TEST_SCRATCH
    return LUMETRA_TEST_SCRATCH;
#else
    return fs::temp_directory_path();
#endif
}

class IniFileTest : public ::testing::Test {
  protected:
    // The file is only named here, not created, so a test that does not call Put starts with a
    // missing settings file, as on a first run.
    IniFileTest() {
        // The random number keeps test processes running at the same time out of each other's
        // folders; the test name tells whose folder it is if a crash leaves one behind.
        dir = ScratchFolder() / ("lumetra-ini-" + std::to_string(std::random_device{}()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        file = dir / "lumetra-printer.ini";
    }
    // Runs after the test body even when an ASSERT ended it early. A test that takes rights away
    // inside the folder must leave it removable, as remove_all throws on an error.
    ~IniFileTest() override { fs::remove_all(dir); }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // bytes are on disk before the next line reads them. Binary mode keeps \n from becoming \r\n
    // on Windows, which would spoil the byte comparisons.
    void Put(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    // Returns the raw bytes, including NULs and carriage returns. A missing file gives an empty
    // string, not an error.
    std::string Get() const {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path dir, file;
};

} // namespace

// Each row is read with the defaults COM1 and 9600, so a row expecting one of those for a bad or
// absent entry shows that the default was returned instead of an error.
TEST_F(IniFileTest, ReadsWhatTheProfileFunctionsWould) {
    struct Case {
        const char* name;
        std::string text;
        std::string port;
        std::int32_t baud;
    };
    // Hex is taken as a 32-bit pattern: 0x4B00 is 4 * 4096 + 11 * 256 = 19200, and $FFFFFFFF sets
    // all 32 bits, which is -1 when signed. The decimal 99999999999 does not fit in 32 bits and
    // gives the default, as does a number followed by other text. The length 11 in the binary row
    // is needed because its text starts with a NUL, where a plain literal would end.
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
        // Without this, the row with empty text would read the file of the row before it.
        fs::remove(file);
        if (!c.text.empty())
            Put(c.text);
        const TIniFile ini(file);
        EXPECT_EQ(ini.ReadString("Interface", "Port", "COM1"), c.port);
        EXPECT_EQ(ini.ReadInteger("Interface", "Baud", 9600), c.baud);
        // No row has a Buffer key, so the default must come back whatever else the text holds.
        EXPECT_EQ(ini.ReadInteger("Interface", "Buffer", 4096), 4096);
    }
}

TEST_F(IniFileTest, AFileOverTheSizeLimitIsDamagedUnreadableAndNeverWritten) {
    const std::string tail = "\n[Printer]\nLeft=12\n";
    {
        std::ofstream out(file, std::ios::binary);
        // A fixed seed gives the same bytes on every run, so a failure can be repeated.
        std::mt19937 random(7);
        std::string block(1 << 20, '\0');
        for (int i = 0; i < 5; ++i) {
            for (auto& ch : block)
                ch = static_cast<char>(random());
            out << block;
        }
        // A well-formed entry closes the oversized file. Reading the file in spite of its size
        // could find Left=12, so the default 0 expected below shows that its content was not used.
        out << tail;
    }
    // Five blocks of 1,048,576 bytes and the 19 of the tail make 5,242,899 bytes, above the 4 MB
    // limit.
    const auto size = fs::file_size(file);
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadProblem(), "it is larger than 4 MB");
    EXPECT_EQ(ini.ReadInteger("Printer", "Left", 0), 0);
    // The write must fail rather than start from the empty settings seen above, which would
    // replace the user's file with a single entry. The size and the last bytes are then compared
    // to show that it was left alone.
    EXPECT_THROW(ini.WriteInteger("Printer", "Left", 1), TIniWriteError);
    EXPECT_EQ(fs::file_size(file), size);
    EXPECT_EQ(Get().substr(size - tail.size()), tail);

    // Up to the limit it is read.
    Put(std::string(kMaxIniFileSize - tail.size(), ';') + tail);
    // The semicolons and the tail add up to exactly kMaxIniFileSize, so the limit itself is still
    // allowed. The tail's leading newline ends the long comment line; without it the section
    // header would be part of that comment.
    TIniFile atLimit(file);
    EXPECT_EQ(atLimit.ReadProblem(), "");
    EXPECT_EQ(atLimit.ReadInteger("Printer", "Left", 0), 12);
}

TEST_F(IniFileTest, LinesAWriteDoesNotChangeKeepTheirBytes) {
    // Mixed line ends, a doubled carriage return, stray control bytes, no final newline.
    const std::string before = std::string("\xEF\xBB\xBF; mixed\r\n"
                                           "[Interface]\n"
                                           "Port=COM3\r\r\n"
                                           "odd \x01\x7f\xff bytes\r\n"
                                           "\r\n"
                                           "[Printer]\r\n"
                                           "  Left = 5\n"
                                           "Top=6") +
                               std::string("\0junk\r", 6);
    Put(before);
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Interface", "Port", ""), "COM3");
    // The first round replaces three values and adds Baud; the later rounds find all four in
    // place. A write that added a line end or a second Baud each time would show up in round two.
    for (int round = 0; round < 3; ++round) { // the same bytes every time
        ini.WriteString("Interface", "Port", "COM4");
        ini.WriteInteger("Printer", "Left", 7);
        ini.WriteInteger("Printer", "Top", 8);
        ini.WriteInteger("Interface", "Baud", 1200);
        // Only the value is replaced. "  Left = 5" becomes "  Left =7", since everything up to the
        // equals sign stays and the blank after it goes with the old value. The doubled carriage
        // return after COM3 survives, and so does the lone one after Top, while the NUL and "junk"
        // before it counted as value. Baud follows the odd line because that is the last line of
        // its section that is not blank.
        EXPECT_EQ(Get(), std::string("\xEF\xBB\xBF; mixed\r\n"
                                     "[Interface]\n"
                                     "Port=COM4\r\r\n"
                                     "odd \x01\x7f\xff bytes\r\n"
                                     "Baud=1200\r\n"
                                     "\r\n"
                                     "[Printer]\r\n"
                                     "  Left =7\n"
                                     "Top=8\r"));
    }
    // A key added after a last line without an end gives that line one.
    Put("[Printer]\r\nTop=6");
    // Both the line end given to Top=6 and the one after Left=1 are CR LF, taken from the file's
    // first line.
    TIniFile(file).WriteInteger("Printer", "Left", 1);
    EXPECT_EQ(Get(), "[Printer]\r\nTop=6\r\nLeft=1\r\n");
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(ShortenForMessage, CutsLongNamesInTheMiddleAtCharacterBoundaries) {
    EXPECT_EQ(ShortenForMessage("COM1"), "COM1");
    const std::string name =
        "/home/" + std::string(500, 'a') + "\u00e9\u00e9\u00e9/lumetra-printer.ini";
    // The name has 6 + 500 + 6 + 20 = 532 bytes. The start and the file name must both survive, as
    // they tell the user which file is meant; the ellipsis marks the gap.
    const std::string cut = ShortenForMessage(name);
    EXPECT_LE(cut.size(), 410u);
    EXPECT_EQ(cut.substr(0, 6), "/home/");
    EXPECT_EQ(cut.substr(cut.size() - 20), "/lumetra-printer.ini");
    EXPECT_NE(cut.find("\u2026"), std::string::npos);
    for (std::size_t cutAt = 190; cutAt < 215; ++cutAt) { // never half a character
        const std::string s = ShortenForMessage(
            std::string(cutAt, 'x') + Repeat("\u00e9", 40) + std::string(200, 'y'), 200);
        std::size_t continuation = 0;
        for (std::size_t i = 0; i < s.size(); ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 &&
                (i == 0 || (static_cast<unsigned char>(s[i - 1]) & 0x80) == 0))
                ++continuation;
        EXPECT_EQ(continuation, 0u);
    }
    // A path of 521 bytes in a folder that does not exist. Constructing the object reports
    // nothing; the error comes with the write.
    TIniFile lost(fs::path("/nonexistent-folder") / std::string(250, 'n') / std::string(250, 'n'));
    try {
        lost.WriteInteger("Printer", "Left", 1);
        FAIL() << "no error";
    } catch (const TIniWriteError& e) {
        // "Unable to write to " takes 19 bytes and a shortened name at most about 410, so the
        // message stays under 440 although the path alone is longer.
        EXPECT_LT(std::string(e.what()).size(), 440u) << e.what();
    }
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
    // The comment after Baud stays because that line was not written to. Left goes below Top, the
    // last entry of its section, and the new section is set off by one blank line.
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
    // The same object must see its own write without being constructed again.
    EXPECT_EQ(ini.ReadInteger("Printer", "Left", 0), 100);
}

TEST_F(IniFileTest, KeyGoesAfterTheLastEntryOfItsSectionNotAfterBlankLines) {
    Put("[Interface]\nPort=COM1\n\n\n[Printer]\n");
    TIniFile ini(file);
    // The two blank lines must stay between the sections: placing the key at the section's very
    // end would put it right above [Printer].
    ini.WriteInteger("Interface", "Baud", 1200);
    EXPECT_EQ(Get(), "[Interface]\nPort=COM1\nBaud=1200\n\n\n[Printer]\n");
}

TEST_F(IniFileTest, KeepsCrLfAndTheByteOrderMark) {
    Put("\xEF\xBB\xBF[Interface]\r\nPort=COM1\r\n");
    TIniFile ini(file);
    ini.WriteString("Interface", "Port", "COM2");
    ini.WriteInteger("Printer", "Left", 3);
    // The separating blank line and the new section take the file's CR LF too, on every system.
    EXPECT_EQ(Get(), "\xEF\xBB\xBF[Interface]\r\nPort=COM2\r\n\r\n[Printer]\r\nLeft=3\r\n");
}

// A new file has the system's line ends, which its editors expect; the file's
// own, once it has any, are kept.
TEST_F(IniFileTest, FirstRunWritesTheSectionsItNeedsWithTheSystemsLineEnds) {
#ifdef _WIN32
    const std::string n = "\r\n";
#else
    const std::string n = "\n";
#endif
    TIniFile ini(file);
    ini.WriteString("Interface", "Port", "COM1");
    ini.WriteInteger("Printer", "Left", 10);
    ini.WriteInteger("Printer", "Top", 20);
    // The first section starts at the top of the file; the blank line comes only between sections.
    EXPECT_EQ(Get(), "[Interface]" + n + "Port=COM1" + n + n + "[Printer]" + n + "Left=10" + n +
                         "Top=20" + n);
    // A file of one line without an end is as new.
    Put("[Interface]");
    // The header has no line end to copy, so the system's is used, and the header must get one
    // before the key or both would share a line.
    TIniFile(file).WriteString("Interface", "Port", "COM2");
    EXPECT_EQ(Get(), "[Interface]" + n + "Port=COM2" + n);
}

TEST_F(IniFileTest, ALineBreakInAValueCannotAddKeys) {
    TIniFile ini(file);
    // Written as it is, this value would become three lines: a port, a section header and a key.
    // Each line break becomes a blank instead, so the text stays on one line and reads back as
    // part of Port.
    ini.WriteString("Interface", "Port", "COM1\n[Evil]\nKey=1");
    EXPECT_EQ(ini.ReadString("Evil", "Key", "none"), "none");
    EXPECT_EQ(ini.ReadString("Interface", "Port", ""), "COM1 [Evil] Key=1");
}

TEST_F(IniFileTest, AFailedWriteSaysUnableToWriteAndLeavesTheFileWhole) {
    // The folder is not created, so there is nowhere to write; TIniFile must report that and not
    // make the folder itself.
    const fs::path nowhere = dir / "missing-folder" / "x.ini";
    TIniFile lost(nowhere);
    try {
        lost.WriteInteger("Printer", "Left", 1);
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
        // The file has 12 + 10 + 4001 = 4023 bytes and the new text is as long, so the write hits
        // the limit of 2000 partway. The block ends the limit's lifetime before the checks below
        // run.
        const test::TFileSizeLimit limit(2000);
        EXPECT_THROW(ini.WriteString("Interface", "Port", "COM3"), TIniWriteError);
    }
    EXPECT_EQ(Get(), original);
    // Counts everything in the folder except the settings file, so a temporary file left by the
    // failed write would show.
    int leftovers = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        leftovers += entry.path() != file;
    EXPECT_EQ(leftovers, 0);
#endif
}

TEST(InstalledProgramFolder, IsAnInstallPrefixsProgramFolderOrASystemFolder) {
    // Prefixes of the test's own: `cmake --install` puts the documentation beside bin.
    const fs::path dir = fs::temp_directory_path() / ("installed-" + std::to_string(::getpid()));
    fs::create_directories(dir / "prefix" / "bin");
    fs::create_directories(dir / "prefix" / "share" / "doc" / "lumetra-printer");
    // Has the same bin folder as the other prefix but no documentation beside it, so the two rows
    // differ only in what the answer should depend on.
    fs::create_directories(dir / "plain" / "bin");
    struct Case {
        fs::path folder;
        bool installed;
    };
    // Folder names must match as a whole: /usr2 and "Program Files2" begin like system folders but
    // are not. On Windows neither letter case nor the kind of slash matters. The prefix itself
    // does not count, only the bin inside it.
    const Case cases[] = {
        {dir / "prefix" / "bin", true},
        {dir / "plain" / "bin", false}, // a copy someone put into a folder named bin
        {dir / "prefix", false},
#ifdef _WIN32
        {"C:\\Program Files\\Lumetra Printer", true}, // where the installer puts it
        {"c:/program files (x86)/Lumetra Printer", true},
        {"C:\\Windows\\System32", true},
        {"C:\\Users\\ann\\Downloads\\lumetra-printer-0.1.0", false}, // the unpacked zip
        {"C:\\Program Files2\\x", false},
#else
        {"/usr/bin", true},
        {"/usr/local/bin", true},
        {"/opt/lumetra-printer", true},
        {"/usr/lib/lumetra-printer", true},
        {"/home/ann/lumetra-printer/build/release/app", false}, // the build tree
        {"/home/ann/Downloads/lumetra-printer-0.1.0", false},   // an unpacked copy
        {"/usr2/app", false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        EXPECT_EQ(InstalledProgramFolder(c.folder), c.installed);
    }
    fs::remove_all(dir);
}

#ifndef _WIN32
// A settings file with a second name (a hard link, as a user's dotfile manager
// makes) is written in place, so both names keep seeing it; the write that makes
// it shorter leaves nothing of the old tail.
TEST_F(IniFileTest, AFileWithASecondNameIsWrittenInPlaceToItsNewLength) {
    // The new port is 296 bytes shorter than the old one. Overwriting in place without cutting the
    // file would leave that many old bytes after the last line.
    Put("[Interface]\nPort=" + std::string(300, 'x') + "\n[Printer]\nLeft=12345678\n");
    const fs::path other = dir / "other-name.ini";
    fs::create_hard_link(file, other);
    TIniFile ini(file);
    ini.WriteString("Interface", "Port", "COM1");
    const std::string expected = "[Interface]\nPort=COM1\n[Printer]\nLeft=12345678\n";
    EXPECT_EQ(Get(), expected);
    std::ifstream in(other, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
    // Replacing the file by renaming a new one over it would drop this count to 1 and leave the
    // old text under the other name.
    EXPECT_EQ(fs::hard_link_count(file), 2u);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        files += entry.path() != file && entry.path() != other;
    EXPECT_EQ(files, 0);
}

// A settings file the user made read-only stays as it is, also for root, whom
// the mode does not stop (CI runs as root; so do some users' kiosks).
TEST_F(IniFileTest, AReadOnlyFileIsNeverWrittenEvenByRoot) {
    const std::string original = "[Interface]\nPort=COM2\n";
    Put(original);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    TIniFile ini(file);
    try {
        ini.WriteString("Interface", "Port", "COM3");
        // ADD_FAILURE does not end the test, so the checks below still tell whether the file was
        // changed.
        ADD_FAILURE() << "written";
    } catch (const TIniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + file.string());
    }
    EXPECT_EQ(Get(), original);
    // Making the file writable for the write and not restoring its mode would be caught here.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0444));
    // The refused value must not linger in the object: it still gives what the file holds.
    EXPECT_EQ(ini.ReadString("Interface", "Port", ""), "COM2");
}

// A settings file named in a shared sticky folder (a copy unpacked in /tmp) that
// another user made a link to a file of the caller's: the write is refused, as
// the system refuses to follow such a link, and the file stays as it was.
TEST_F(IniFileTest, AnotherUsersLinkInASharedFolderIsNeverWrittenThrough) {
    if (!test::MayMakeOthersLinks())
        GTEST_SKIP() << "only root can make another user's link (CI runs this as root)";
    const fs::path shared = dir / "shared";
    // Mode 01777 is that of /tmp: everyone may create files there, and the sticky bit keeps users
    // from removing each other's. The helper returns an empty string on success, otherwise text
    // that the assertion prints.
    ASSERT_EQ(test::MakeSharedFolder(shared, 01777, ::geteuid()), "");
    const std::string original = "[Interface]\nPort=COM2\n";
    Put(original);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const fs::path link = shared / "lumetra-printer.ini";
    ASSERT_EQ(test::MakeLinkOf(test::kOtherUser, file, link), "");
    TIniFile ini(link);
    try {
        ini.WriteString("Interface", "Port", "COM3");
        ADD_FAILURE() << "written";
    } catch (const TIniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + link.string());
    }
    EXPECT_EQ(Get(), original);
    // The link must also not be replaced by a regular file, which would leave the target intact
    // but still act on another user's entry.
    EXPECT_TRUE(fs::is_symlink(link));
    std::set<fs::path> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.insert(entry.path());
    // Comparing the full listing shows that no temporary file stayed behind, neither beside the
    // link nor beside its target.
    EXPECT_EQ(names, (std::set<fs::path>{file, shared, link}));
}
#endif

TEST(SettingsFileName, IsTheExecutableWithAnIniExtension) {
    const fs::path exe = ExecutablePath();
    ASSERT_TRUE(exe.is_absolute());
    // Ties the test to the name of its program: renaming the test executable means changing both
    // expectations here.
    EXPECT_EQ(exe.stem(), "settings_tests");
    EXPECT_EQ(SettingsFileName(), exe.parent_path() / "settings_tests.ini");
}

#ifndef _WIN32
// A portable copy keeps its settings beside itself; an installed one, whose folder
// the user may not write, in the user's own settings folder.
TEST(ChooseSettingsFile, BesideTheExecutableWhenThatFileExistsOrTheFolderIsWritable) {
    // The unprivileged run must find the folders prepared by the outer run. It cannot work out the
    // name itself, as its process id may differ, so the path is handed over in LUMETRA_TEST_DIR by
    // the RunUnprivileged call below.
    const fs::path dir = test::InUnprivilegedRun()
                             ? fs::path(std::getenv("LUMETRA_TEST_DIR"))
                             : ScratchFolder() / ("lumetra-location-" + std::to_string(::getpid()));
    struct Case {
        const char* name;
        bool fileExists, dangling, folderWritable, installed, besideExpected;
    };
    const Case cases[] = {
        {"portable, first run", false, false, true, false, true},
        {"portable, settings kept", true, false, true, false, true},
        {"unwritable, no settings beside it", false, false, false, false, false},
        {"unwritable, settings put beside it", true, false, false, false, true},
        {"a link beside it, to a file yet to be", false, true, false, false, true},
        // Installed: the user's own file, whatever is beside the program.
        {"installed, writable folder", false, false, true, true, false},
        {"installed, a file left beside it", true, false, true, true, false},
        {"installed, unwritable, a file beside it", true, false, false, true, false},
    };
    if (!test::InUnprivilegedRun()) {
        fs::remove_all(dir);
        for (const Case& c : cases) {
            const fs::path bin = dir / c.name / "bin";
            fs::create_directories(bin);
            if (c.fileExists)
                std::ofstream(bin / "lumetra-printer.ini") << "[Interface]\nPort=COM2\n";
            // The link's target is not created, so a check that follows links would say no file is
            // there. The choice must still fall on the link, as a write can create its target:
            // ../nowhere.ini lies in the case's own folder, which stays writable.
            if (c.dangling)
                fs::create_symlink("../nowhere.ini", bin / "lumetra-printer.ini");
            // The unprivileged user owns both folders, so the owner bits of the mode decide for
            // bin, and the settings folder can be created under the case folder.
            ASSERT_EQ(::chown(bin.c_str(), test::UnprivilegedUid(), test::UnprivilegedGid()), 0);
            ASSERT_EQ(
                ::chown((dir / c.name).c_str(), test::UnprivilegedUid(), test::UnprivilegedGid()),
                0);
            // Must come last: once bin is 0555, an outer run that is not root could no longer put
            // the file or link into it.
            fs::permissions(bin, c.folderWritable ? fs::perms(0755) : fs::perms(0555));
        }
    }
    // Root is not stopped by folder modes, so the unwritable rows would mean nothing if these
    // checks ran as root.
    test::RunUnprivileged(
        [&] {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                const fs::path beside = dir / c.name / "bin" / "lumetra-printer.ini";
                const fs::path perUser = dir / c.name / "home" / ".config" / "lumetra-printer";
                const fs::path chosen = ChooseSettingsFile(beside, perUser, c.installed);
                EXPECT_EQ(chosen, c.besideExpected ? beside : perUser / "lumetra-printer.ini");
                if (!c.besideExpected) {
                    // Nothing in the setup makes this folder, so ChooseSettingsFile has to create
                    // it before returning; otherwise the first write into it would fail.
                    EXPECT_TRUE(fs::is_directory(perUser));
                    TIniFile ini(chosen);
                    EXPECT_NO_THROW(ini.WriteString("Interface", "Port", "COM4"));
                }
            }
        },
        {{"LUMETRA_TEST_DIR", dir.string()}});
    if (!test::InUnprivilegedRun()) {
        // Entries cannot be deleted from a 0555 folder except by root, so the right to write is
        // given back before the tree is removed. Only the outer run cleans up, as it made the
        // folders.
        for (const Case& c : cases)
            fs::permissions(dir / c.name / "bin", fs::perms(0755));
        fs::remove_all(dir);
    }
}
#endif
