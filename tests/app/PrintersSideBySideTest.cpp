// Several printers at once, as a user with two calculators runs them: the real
// program with --settings and --port, two copies on two pseudo-terminals with a
// history each, a second copy on the same settings that hands over to the first,
// and (on an X11 desktop of the test's own) windows that open beside each other
// and a first window brought to the front.
#include "support/Desktop.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using lumetra::test::TDesktop;
using lumetra::test::TPty;

namespace {

// Generous limits, for a sanitizer build on two loaded cores; only a fault runs
// into them.
constexpr int kStartLimitMs = 120000;
constexpr int kEndLimitMs = 60000;

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool HasOpen(pid_t pid, const std::string& path) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        if (fs::read_symlink(fd.path(), linkError).string() == path)
            return true;
    }
    return false;
}

// Everything in the history folder `journal`, its segments one after another.
std::string JournalBytes(const fs::path& journal) {
    std::string all;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(journal, error))
        if (entry.path().extension() == ".lj")
            all += Contents(entry.path());
    return all;
}

// A copy of the program, killed and reaped if the test leaves before it ended.
class TRunning {
  public:
    TRunning(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        std::vector<std::string> argv = {LUMETRA_PRINTER_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        FPid = lumetra::test::Spawn(argv, env);
    }
    ~TRunning() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            lumetra::test::WaitForExit(FPid, 10000);
        }
    }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;
    pid_t Pid() const { return FPid; }
    // The wait status once it ended within `ms`, else -1.
    int Ended(int ms) {
        const auto status = lumetra::test::WaitForExit(FPid, ms);
        if (!status)
            return -1;
        FPid = -1;
        return *status;
    }
    // Ends it as a log-out would; its exit status, or -1.
    int Terminate() {
        if (::kill(FPid, SIGTERM) != 0)
            return -1;
        const int status = Ended(kEndLimitMs);
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t FPid = -1;
};

class PrintersSideBySideTest : public ::testing::Test {
  protected:
    PrintersSideBySideTest()
        : dir(fs::temp_directory_path() /
              ("side-by-side-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(dir);
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
        // The copies find each other in a runtime folder of the test's own.
        env = {"XDG_RUNTIME_DIR=" + (dir / "runtime").string(), "QT_QPA_PLATFORM=offscreen"};
    }
    ~PrintersSideBySideTest() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
    std::vector<std::string> env;
};

} // namespace

// Two calculators, two printers: each copy on its own settings file and port,
// with a history of its own beside its settings; the ports given for the run are
// not written to the settings.
TEST_F(PrintersSideBySideTest, TwoCopiesOnTheirOwnSettingsAndPortsKeepTwoHistories) {
    TPty left, right;
    const fs::path leftIni = dir / "left.ini", rightIni = dir / "right.ini";
    const std::string settings = "[Interface]\nPort=COM7\n";
    std::ofstream(leftIni) << settings;
    std::ofstream(rightIni) << settings;
    TRunning a({"--settings", leftIni.string(), "--port", left.SlavePath()}, env);
    TRunning b(
        {"--settings=" + rightIni.string(), "--port=" + right.SlavePath(), "--baud", "19200"}, env);
    ASSERT_GT(a.Pid(), 0);
    ASSERT_GT(b.Pid(), 0);
    ASSERT_TRUE(lumetra::test::WaitUntil(
        [&] { return HasOpen(a.Pid(), left.SlavePath()) && HasOpen(b.Pid(), right.SlavePath()); },
        kStartLimitMs))
        << "the two copies did not open their ports";
    EXPECT_FALSE(HasOpen(a.Pid(), right.SlavePath()));
    EXPECT_FALSE(HasOpen(b.Pid(), left.SlavePath()));
    const std::string leftLine = "\x1b\xf7\x2b\x2c\x2d\n", rightLine = "\x1b\xf7\x31\x32\x33\n";
    left.Write(leftLine);
    right.Write(rightLine);
    EXPECT_EQ(a.Terminate(), 0);
    EXPECT_EQ(b.Terminate(), 0);
    const std::string leftJournal = JournalBytes(dir / "left.journal");
    const std::string rightJournal = JournalBytes(dir / "right.journal");
    EXPECT_NE(leftJournal.find(leftLine), std::string::npos);
    EXPECT_EQ(leftJournal.find(rightLine), std::string::npos);
    EXPECT_NE(rightJournal.find(rightLine), std::string::npos);
    EXPECT_EQ(rightJournal.find(leftLine), std::string::npos);
    for (const fs::path& ini : {leftIni, rightIni}) {
        const std::string after = Contents(ini);
        EXPECT_EQ(after.substr(0, settings.size()), settings) << after;
        EXPECT_EQ(after.find("Baud"), std::string::npos) << after;
    }
}

// A second copy on the same settings file (named another way) leaves the window
// and the history to the first and ends; the first goes on with its port.
TEST_F(PrintersSideBySideTest, ASecondCopyOnTheSameSettingsHandsOverToTheFirstAndEnds) {
    TPty pty;
    fs::create_directories(dir / "calc");
    const fs::path ini = dir / "calc" / "printer.ini";
    std::ofstream(ini) << "[Interface]\nPort=" << pty.SlavePath() << "\n";
    fs::create_directory_symlink(dir / "calc", dir / "link");
    TRunning first({"--settings", ini.string()}, env);
    ASSERT_GT(first.Pid(), 0);
    ASSERT_TRUE(lumetra::test::WaitUntil([&] { return HasOpen(first.Pid(), pty.SlavePath()); },
                                         kStartLimitMs));
    for (const fs::path& same : {ini, dir / "link" / "." / "printer.ini"}) {
        SCOPED_TRACE(same.string());
        TRunning second({"--settings", same.string()}, env);
        ASSERT_GT(second.Pid(), 0);
        const int status = second.Ended(kEndLimitMs);
        ASSERT_NE(status, -1) << "the second copy did not end";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(::kill(first.Pid(), 0), 0) << "the first copy ended";
    }
    EXPECT_TRUE(HasOpen(first.Pid(), pty.SlavePath()));
    EXPECT_EQ(first.Terminate(), 0);
}

TEST_F(PrintersSideBySideTest, BadArgumentsAreOneLineAndExitStatusTwo) {
    const struct {
        const char* Name;
        std::vector<std::string> Args;
    } cases[] = {
        {"a port without its name", {"--port"}},
        {"an empty port", {"--port="}},
        {"a speed that is no number", {"--baud", "fast"}},
        {"a speed of zero", {"--baud=0"}},
        {"a speed with junk after it", {"--baud", "9600x"}},
        {"settings without a file", {"--settings"}},
        {"an unknown option", {"--prot", "COM3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path errors = dir / "errors";
        std::vector<std::string> argv = {"/bin/sh", "-c",
                                         std::string("exec \"$0\" \"$@\" 2>'") + errors.string() +
                                             "' >/dev/null",
                                         LUMETRA_PRINTER_EXE};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        // No display at all: the answer comes before the GUI.
        const pid_t pid = lumetra::test::Spawn(argv, {"QT_QPA_PLATFORM=xcb", "DISPLAY="});
        ASSERT_GT(pid, 0);
        const auto status = lumetra::test::WaitForExit(pid, kEndLimitMs);
        ASSERT_TRUE(status);
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 2);
        const std::string text = Contents(errors);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_EQ(text.rfind("lumetra-printer: ", 0), 0u) << text;
    }
}

namespace {

// The windows of the desktop from bottom to top.
std::vector<std::string> Stacking(const TDesktop& desktop) {
    const std::string list = lumetra::test::Output("xprop -display " + desktop.Display() +
                                                   " -root _NET_CLIENT_LIST_STACKING");
    std::vector<std::string> ids;
    static const std::regex idPattern("0x[0-9a-f]+");
    for (std::sregex_iterator it(list.begin(), list.end(), idPattern), end; it != end; ++it)
        ids.push_back(it->str());
    return ids;
}

} // namespace

// On a real desktop: a second printer's window opens beside the first, not over
// it, and a copy started again on the first's settings brings the first window
// to the front (over the second) and ends.
TEST_F(PrintersSideBySideTest, OnTheDesktopASecondPrinterOpensBesideAndACopyRaisesTheFirst) {
    fs::create_directories(dir / "home");
    TDesktop desktop(dir / "home", "1920x1080x24");
    ASSERT_TRUE(desktop.Ready()) << "Xvfb or openbox did not start";
    env = {"XDG_RUNTIME_DIR=" + (dir / "runtime").string(), "QT_QPA_PLATFORM=xcb",
           "DISPLAY=" + desktop.Display()};
    TPty ptyA, ptyB;
    const fs::path iniA = dir / "a.ini", iniB = dir / "b.ini";
    std::ofstream(iniA) << "[Interface]\nPort=" << ptyA.SlavePath() << "\n";
    std::ofstream(iniB) << "[Interface]\nPort=" << ptyB.SlavePath() << "\n";
    const auto framed = [&](const TRunning& program) {
        std::optional<TDesktop::TWindow> seen;
        EXPECT_TRUE(lumetra::test::WaitUntil(
            [&] {
                seen = desktop.WindowOf(program.Pid());
                return seen && seen->Framed;
            },
            kStartLimitMs))
            << "no framed window";
        return seen.value_or(TDesktop::TWindow{});
    };
    TRunning a({"--settings", iniA.string()}, env);
    const TDesktop::TWindow wa = framed(a);
    TRunning b({"--settings", iniB.string()}, env);
    const TDesktop::TWindow wb = framed(b);
    ASSERT_FALSE(wa.Id.empty());
    ASSERT_FALSE(wb.Id.empty());
    // Side by side: the frames do not overlap.
    const int widthA = wa.Width + wa.Left + wa.Right;
    EXPECT_TRUE(wb.FrameX() >= wa.FrameX() + widthA || wb.FrameX() + widthA <= wa.FrameX())
        << "first at " << wa.FrameX() << ", second at " << wb.FrameX();
    ASSERT_TRUE(lumetra::test::WaitUntil([&] {
        const auto s = Stacking(desktop);
        return !s.empty() && s.back() == wb.Id;
    })) << "the second window is not on top";
    TRunning again({"--settings", iniA.string()}, env);
    const int status = again.Ended(kEndLimitMs);
    ASSERT_NE(status, -1) << "the copy on the first's settings did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // It ended once the first had raised its window: the window manager follows.
    EXPECT_TRUE(lumetra::test::WaitUntil([&] {
        const auto s = Stacking(desktop);
        return !s.empty() && s.back() == wa.Id;
    })) << "the first window did not come to the front";
    EXPECT_EQ(a.Terminate(), 0);
    EXPECT_EQ(b.Terminate(), 0);
}
