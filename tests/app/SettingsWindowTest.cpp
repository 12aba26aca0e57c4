// The window over settings files as users have them: unreadable, a folder, a pipe,
// read-only, a link, in a read-only folder, with mixed line ends, damaged (huge).
// Each case: what the window starts with, what it says, and the file afterwards,
// byte for byte. Run as root, the window runs as an unprivileged user (modes do not
// bind root), and the files belong to that user or to root as the case says.
#include "app/window/PrinterUnit.h"
#include "support/QtHelpers.h"
#include "support/Unprivileged.h"

#include <QStatusBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

// Port and baud differ from the COM1 and 9600 expected when a file is not read, so the two
// outcomes can be told apart. There is no [Printer] section, so the exit has to add one.
const std::string kMine = "; my settings\n"
                          "[Interface]\n"
                          "Port=COM3\n"
                          "Baud=19200\n"
                          "\n"
                          "[Notes]\n"
                          "keep=this\n";
// kMine after an exit with the window at 70, 80.
const std::string kMineWritten = kMine + "\n[Printer]\nLeft=70\nTop=80\n";
// The last line has no line end, and COM3 is followed by two carriage returns that must not become
// part of the port name. The space after \xff ends the hex escape, which would otherwise take in
// the b of "bytes".
const std::string kMixed = std::string("[Interface]\r\n"
                                       "Port=COM3\r\r\n"
                                       "Baud=19200\n"
                                       "; odd \x01\xff bytes\r\n"
                                       "[Printer]\n"
                                       "Left=5\r\n"
                                       "Top=6");
// Differs from kMixed in the two numbers alone: each line keeps its own kind of end, and the last
// still has none.
const std::string kMixedWritten = std::string("[Interface]\r\n"
                                              "Port=COM3\r\r\n"
                                              "Baud=19200\n"
                                              "; odd \x01\xff bytes\r\n"
                                              "[Printer]\n"
                                              "Left=70\r\n"
                                              "Top=80");

// Binary mode keeps line ends as they are on disk, which the byte-for-byte comparison needs.
std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// lchown changes a link itself and not its target, so the link case can set the owner of each
// separately.
void Own(const fs::path& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
}

// One row of the table: Make runs before the window starts, the two flags say what the window must
// do, and After and Check are applied once it has gone. A file that is not read must not be
// written either: mode 0200 would let its owner write, yet Writable is false there.
struct TCase {
    const char* Name;
    bool RootOnly; // needs files of another user
    // Makes the case's settings file `ini` in its folder (as root, when root).
    std::function<void(const fs::path& ini)> Make;
    bool Readable;     // the settings in it are used; else the defaults and a notice
    bool Writable;     // written at exit; else "Unable to write to"
    std::string After; // the file (or the link's target) afterwards; empty: as before
    std::function<void(const fs::path& ini)> Check; // more, afterwards
};

const uid_t kRunner = test::UnprivilegedUid();
const gid_t kRunnerGroup = test::UnprivilegedGid();

// The mode comes last, since 0444 set earlier would stop an ordinary user from opening the file
// for writing. The temporary stream closes at the end of its statement, so the text is on file
// before owner and mode change.
void Put(const fs::path& ini, const std::string& text, fs::perms mode, uid_t uid = kRunner,
         gid_t gid = kRunnerGroup) {
    std::ofstream(ini, std::ios::binary) << text;
    Own(ini, uid, gid);
    fs::permissions(ini, mode);
}

// Looks at a link itself, not at what it leads to. The return type needs the word struct because a
// function named stat hides the type's name.
struct stat Stat(const fs::path& p) {
    struct stat s {};
    ::lstat(p.c_str(), &s);
    return s;
}

// Built once, so an index means the same case in both loops of the test. A name also serves as the
// case's folder, so it must be unique and hold no slash.
const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        {"unreadable (0200)", false, [](const fs::path& ini) { Put(ini, kMine, fs::perms(0200)); },
         false, false, "",
         [](const fs::path& ini) { EXPECT_EQ(Stat(ini).st_mode & 07777, 0200u); }},
        {"root's, 0600", true, [](const fs::path& ini) { Put(ini, kMine, fs::perms(0600), 0, 0); },
         false, false, "", [](const fs::path& ini) { EXPECT_EQ(Stat(ini).st_uid, 0u); }},
        {"a folder", false,
         [](const fs::path& ini) {
             fs::create_directory(ini);
             Own(ini, kRunner, kRunnerGroup);
         },
         false, false, "", [](const fs::path& ini) { EXPECT_TRUE(fs::is_directory(ini)); }},
        {"a FIFO", false,
         [](const fs::path& ini) {
             // A plain open for reading waits until a FIFO has a writer, and here there is none: a
             // window that opened it that way would hang at start.
             ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0);
             Own(ini, kRunner, kRunnerGroup);
         },
         false, false, "",
         [](const fs::path& ini) {
             EXPECT_EQ(fs::symlink_status(ini).type(), fs::file_type::fifo);
         }},
        {"read-only (0444)", false, [](const fs::path& ini) { Put(ini, kMine, fs::perms(0444)); },
         true, false, "", [](const fs::path& ini) { EXPECT_EQ(Stat(ini).st_mode & 07777, 0444u); }},
        {"root's, read-only (0444)", true,
         [](const fs::path& ini) { Put(ini, kMine, fs::perms(0444), 0, 0); }, true, false, "",
         [](const fs::path& ini) { EXPECT_EQ(Stat(ini).st_uid, 0u); }},
        {"root's, writable by all (0666)", true,
         [](const fs::path& ini) { Put(ini, kMine, fs::perms(0666), 0, 0); }, true, true,
         kMineWritten,
         [](const fs::path& ini) {
             // The window's user cannot create files that belong to root, so owner 0 shows that
             // the file was written in place and not replaced by a new one.
             EXPECT_EQ(Stat(ini).st_uid, 0u); // the owner is kept
             EXPECT_EQ(Stat(ini).st_mode & 07777, 0666u);
         }},
        {"mode 0640", false, [](const fs::path& ini) { Put(ini, kMine, fs::perms(0640)); }, true,
         true, kMineWritten,
         [](const fs::path& ini) { EXPECT_EQ(Stat(ini).st_mode & 07777, 0640u); }},
        {"a link to a file elsewhere", false,
         [](const fs::path& ini) {
             const fs::path target = ini.parent_path() / "elsewhere" / "real.ini";
             fs::create_directories(target.parent_path());
             Own(target.parent_path(), kRunner, kRunnerGroup);
             Put(target, kMine, fs::perms(0600));
             // The relative target is resolved from the link's own folder, not from the working
             // directory.
             fs::create_symlink("elsewhere/real.ini", ini);
             Own(ini, kRunner, kRunnerGroup);
         },
         true, true, kMineWritten,
         [](const fs::path& ini) {
             // Renaming a new file over the link would leave a regular file here and the target
             // unchanged.
             EXPECT_TRUE(fs::is_symlink(ini));
             EXPECT_EQ(Stat(ini.parent_path() / "elsewhere" / "real.ini").st_mode & 07777, 0600u);
         }},
        {"in a read-only folder", false,
         [](const fs::path& ini) {
             Put(ini, kMine, fs::perms(0644));
             // Done after Put, as an ordinary user can no longer create the file once the folder
             // is 0555. The file itself stays writable, but nothing can be created beside it or
             // renamed over it.
             fs::permissions(ini.parent_path(), fs::perms(0555));
         },
         true, true, kMineWritten,
         [](const fs::path& ini) {
             int entries = 0;
             for ([[maybe_unused]] const auto& e : fs::directory_iterator(ini.parent_path()))
                 ++entries;
             EXPECT_EQ(entries, 1); // written in place, nothing left beside it
         }},
        {"mixed line ends and stray bytes", false,
         [](const fs::path& ini) { Put(ini, kMixed, fs::perms(0644)); }, true, true, kMixedWritten,
         nullptr},
        {"huge (damaged)", false,
         [](const fs::path& ini) {
             // The settings at the start are valid and the rest is one long comment, so size alone
             // rules the file out: kMine's 66 bytes and the final newline put it 67 over the
             // limit.
             Put(ini, kMine + std::string(kMaxIniFileSize, ';') + "\n", fs::perms(0644));
         },
         false, false, "", nullptr},
    };
    return cases;
}

class SettingsWindowTest : public ::testing::Test {
  protected:
    // The unprivileged run has to find the folder that was prepared for it, and a name made from
    // its own process id could differ, so the path comes through the environment.
    SettingsWindowTest()
        : dir(test::InUnprivilegedRun()
                  ? fs::path(std::getenv("LUMETRA_TEST_DIR"))
                  : fs::path(LUMETRA_TEST_SCRATCH) / ("settings-" + std::to_string(::getpid()))) {}
    ~SettingsWindowTest() override {
        if (test::InUnprivilegedRun())
            return;
        std::error_code ignored;
        // An ordinary user cannot delete entries from a 0555 folder, so the modes are restored
        // before the removal. Folders of skipped cases do not exist; the error code keeps that
        // from throwing.
        for (const TCase& c : Cases())
            fs::permissions(dir / c.Name, fs::perms(0755), ignored);
        fs::remove_all(dir, ignored);
    }
    // The unprivileged run is not root itself but works on files prepared beforehand, so it must
    // go through the root-only cases too.
    static bool Runs(const TCase& c) {
        return !c.RootOnly || ::getuid() == 0 || test::InUnprivilegedRun();
    }
    fs::path Ini(const TCase& c) const { return dir / c.Name / "lumetra-printer.ini"; }
    fs::path dir;
};

} // namespace

// Works in three stages: prepare the files, run the window over them, compare what is left. An
// unprivileged run enters the same body but takes part in the middle stage alone.
TEST_F(SettingsWindowTest, EachKindOfFileStartsAndEndsAsItShould) {
    std::vector<std::string> before(Cases().size());
    if (!test::InUnprivilegedRun()) {
        fs::remove_all(dir);
        fs::create_directories(dir / "dev"); // no ports: nothing is ever opened
        for (std::size_t i = 0; i < Cases().size(); ++i) {
            const TCase& c = Cases()[i];
            if (!Runs(c))
                continue;
            fs::create_directories(dir / c.Name);
            Own(dir / c.Name, kRunner, kRunnerGroup);
            c.Make(Ini(c));
            // is_regular_file follows links, so for the link case this keeps the target's text.
            before[i] = fs::is_regular_file(Ini(c)) ? Contents(Ini(c)) : "";
        }
    }
    test::RunUnprivileged(
        [&] {
            for (const TCase& c : Cases()) {
                if (!Runs(c))
                    continue;
                SCOPED_TRACE(c.Name);
                // Created before the form, so that messages from its start are caught, and anew
                // for each case, so that the count below starts from nothing.
                test::TModalWatcher watcher;
                auto form = std::make_unique<TPrinterForm>(Ini(c), (dir / "dev").string());
                form->show();
                EXPECT_EQ(form->Port().PortName, c.Readable ? "COM3" : "COM1");
                EXPECT_EQ(form->Port().FBaud, c.Readable ? 19200 : 9600);
                const QString notice = form->StatusBar->currentMessage();
                if (c.Readable)
                    EXPECT_FALSE(notice.startsWith("Settings not read")) << notice.toStdString();
                else
                    EXPECT_TRUE(notice.startsWith("Settings not read")) << notice.toStdString();
                form->move(70, 80);
                form->close();
                // The form is destroyed before the messages are counted, so one shown while
                // closing or while being destroyed is included.
                form.reset();
                int unable = 0;
                for (const QString& m : watcher.Messages)
                    unable += m == QString::fromStdString("Unable to write to " + Ini(c).string());
                EXPECT_EQ(unable, c.Writable ? 0 : 1);
            }
        },
        {{"LUMETRA_TEST_DIR", dir.string()}});
    if (test::InUnprivilegedRun())
        return;
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        const TCase& c = Cases()[i];
        if (!Runs(c))
            continue;
        SCOPED_TRACE(c.Name);
        // A folder and a FIFO have no text to compare, and reading the FIFO would block; Check
        // covers them.
        if (fs::is_regular_file(Ini(c))) {
            const std::string after = Contents(Ini(c));
            const std::string& expected = c.After.empty() ? before[i] : c.After;
            EXPECT_EQ(after.size(), expected.size());
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts in full on
            // failure, the huge one included.
            EXPECT_TRUE(after == expected) << (after.size() < 1000 ? after : "(large)");
        }
        if (c.Check)
            c.Check(Ini(c));
    }
}

// A port name of a megabyte is used as it is, but a message cuts it to a length
// that fits on the screen.
TEST_F(SettingsWindowTest, AnOverlongPortNameIsCutInMessages) {
    if (test::InUnprivilegedRun())
        return;
    fs::create_directories(dir / "dev");
    const fs::path ini = dir / "lumetra-printer.ini";
    // 1 << 20 is 1,048,576 characters.
    const std::string name(1 << 20, 'x');
    std::ofstream(ini, std::ios::binary) << "[Interface]\nPort=" << name << "\n";
    test::TModalWatcher watcher;
    auto form = std::make_unique<TPrinterForm>(ini, (dir / "dev").string());
    form->show();
    EXPECT_EQ(form->Port().PortName, name);
    // The dev folder is empty, so the port cannot be opened and a message is due. Waiting for it
    // also ensures that the loop below has something to check.
    ASSERT_TRUE(
        test::PumpUntil([&] { return !watcher.Messages.empty(); }, test::kWindowEventLimitMs));
    for (const QString& m : watcher.Messages) {
        EXPECT_LT(m.size(), 1000) << m.left(200).toStdString();
        // U+2026 is the ellipsis that marks the cut.
        EXPECT_TRUE(m.contains(QChar(0x2026))) << m.left(200).toStdString();
    }
    form.reset();
    // Checked after the form has gone: the cut belongs to the messages, and the file must still
    // hold the name in full.
    EXPECT_NE(Contents(ini).find("Port=" + name + "\n"), std::string::npos);
}
