// The real program on a real X11 desktop (Xvfb with the openbox window manager):
// where its window opens and is saved, and what the window manager calls it.
#include "support/Desktop.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using lumetra::test::TDesktop;
using lumetra::test::TPty;

namespace {

// The window's size inside its frame at scale 1. The tests add the frame's borders, read from the
// running window, to get the outer size.
constexpr int kClientWidth = 342, kClientHeight = 582;

// Reads byte for byte, so two results can be compared exactly. A file that can't be opened gives
// an empty string.
std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets a folder of its own, named by process id and test name, holding a copy of the
// program with its ini beside it and a home for the desktop. A test writes the ini with Settings,
// starts the program with Run, stops it with End and then reads what was saved.
class DesktopTest : public ::testing::Test {
  protected:
    // The comma expression empties the folder and creates the home before the desktop is
    // constructed with it.
    explicit DesktopTest(const std::string& screen = "1024x768x24")
        : dir(fs::path(LUMETRA_TEST_SCRATCH) /
              ("desktop-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          desktop((fs::remove_all(dir), fs::create_directories(dir / "home"), dir / "home"),
                  screen) {
        fs::create_directories(dir / "bin");
        fs::copy_file(LUMETRA_PRINTER_EXE, dir / "bin" / "lumetra-printer");
        ini = dir / "bin" / "lumetra-printer.ini";
    }
    // The program is stopped while the desktop, a member, still exists. The error code keeps a
    // failed removal from throwing out of the destructor.
    ~DesktopTest() override {
        lumetra::test::Stop(program);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void SetUp() override { ASSERT_TRUE(desktop.Ready()) << "Xvfb or openbox did not start"; }

    // Replaces the whole ini. The temporary stream closes at the end of the statement, so the text
    // is on file before Run starts the program.
    void Settings(const std::string& printer) {
        std::ofstream(ini, std::ios::binary) << "[Interface]\nPort=" << pty.SlavePath() << "\n"
                                             << printer;
    }
    // Starts the program and waits until the window manager has framed its window
    // and it stands still where `placed` says it should.
    TDesktop::TWindow Run(const std::function<bool(const TDesktop::TWindow&)>& placed,
                          const std::vector<std::string>& env = {}) {
        std::vector<std::string> set = {"DISPLAY=" + desktop.Display(), "QT_QPA_PLATFORM=xcb"};
        set.insert(set.end(), env.begin(), env.end());
        program = lumetra::test::Spawn({(dir / "bin" / "lumetra-printer").string()}, set);
        EXPECT_GT(program, 0);
        // Keeps the latest poll, both for the failure message and as the result.
        std::optional<TDesktop::TWindow> seen;
        const bool ok = lumetra::test::WaitUntil([&] {
            seen = desktop.WindowOf(program);
            return seen && seen->Framed && placed(*seen);
        });
        EXPECT_TRUE(ok) << (seen ? "last seen with its frame at " + std::to_string(seen->FrameX()) +
                                       "," + std::to_string(seen->FrameY())
                                 : std::string("no window"));
        // After a timeout the test goes on with the last window seen, or a default one, since a
        // fatal assertion can't be used in a function that returns a value.
        return seen.value_or(TDesktop::TWindow{});
    }
    // Ends the program as a log-out would and waits for it.
    void End() {
        ASSERT_EQ(::kill(program, SIGTERM), 0);
        const auto status = lumetra::test::WaitForExit(program, 30000);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        // The process is gone, so the destructor must not be given its old id.
        program = -1;
        // Death by the signal itself would fail here: the program has to handle SIGTERM and exit
        // with 0.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    // Needs decimal Left and Top on adjacent lines. Without them the expectation fails and the
    // result is 0,0.
    std::pair<int, int> Saved() const {
        const std::string text = Contents(ini);
        std::smatch m;
        EXPECT_TRUE(std::regex_search(text, m, std::regex("Left=(-?\\d+)\nTop=(-?\\d+)\n")))
            << text;
        return m.empty() ? std::pair(0, 0) : std::pair(std::stoi(m[1]), std::stoi(m[2]));
    }

    // Must stay declared before the desktop, whose initialiser uses it.
    fs::path dir;
    TDesktop desktop;
    TPty pty;
    fs::path ini;
    pid_t program = -1;
};

} // namespace

TEST_F(DesktopTest, TheSavedPositionIsWhereTheFrameReopensRestartAfterRestart) {
    for (const auto& [left, top] : {std::pair(468, 201), std::pair(0, 10), std::pair(-1, 0)}) {
        SCOPED_TRACE("Left=" + std::to_string(left) + " Top=" + std::to_string(top));
        const std::string text =
            "Left=" + std::to_string(left) + "\nTop=" + std::to_string(top) + "\n";
        Settings("[Printer]\n" + text);
        const std::string before = Contents(ini);
        // Repeated runs expose drift: an error of one border width per restart would add up.
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            Run([&](const auto& w) { return w.FrameX() == left && w.FrameY() == top; });
            End();
            EXPECT_EQ(Contents(ini), before);
        }
    }
}

TEST_F(DesktopTest, WithoutASavedPositionTheFrameIsCentredAndThatIsSaved) {
    Settings("");
    int expectedX = 0, expectedY = 0;
    const TDesktop::TWindow w = Run([&](const auto& w) {
        // Centres the frame, not the client area. With side borders of 1 each, (1024 - 344) / 2 =
        // 340. The values outlive the lambda and serve the checks below.
        expectedX = (1024 - (kClientWidth + w.Left + w.Right)) / 2;
        expectedY = (768 - (kClientHeight + w.Top + w.Bottom)) / 2;
        return w.FrameX() == expectedX && w.FrameY() == expectedY;
    });
    EXPECT_EQ(w.Width, kClientWidth);
    EXPECT_EQ(w.Height, kClientHeight);
    End();
    EXPECT_EQ(Saved(), std::pair(expectedX, expectedY));
    Run([&](const auto& w) { return w.FrameX() == expectedX && w.FrameY() == expectedY; });
    End();
    EXPECT_EQ(Saved(), std::pair(expectedX, expectedY));
}

TEST_F(DesktopTest, APositionOffEveryScreenIsMovedOntoItAndKeptThere) {
    // The title bar must fit vertically in full, but horizontally 64 pixels of the frame are
    // enough, so FrameX may be at most 960.
    const auto titleBarOnScreen = [](const TDesktop::TWindow& w) {
        return w.FrameY() >= 0 && w.FrameY() + w.Top <= 768 && w.FrameX() + 64 <= 1024 &&
               w.FrameX() + kClientWidth + w.Left + w.Right >= 64;
    };
    // Saved can't match the last entry's form, so that case passes only if the program rewrites it
    // in decimal.
    for (const char* printer : {"Left=40000\nTop=40000\n", "Left=-5000\nTop=300\n",
                                "Left=100\nTop=-300\n", "Left=$7FFF\nTop=$7FFF\n"}) {
        SCOPED_TRACE(printer);
        Settings(std::string("[Printer]\n") + printer);
        const TDesktop::TWindow w = Run(titleBarOnScreen);
        End();
        const auto saved = Saved();
        EXPECT_EQ(saved, std::pair(w.FrameX(), w.FrameY())); // where it was seen
        Run([&](const auto& again) {
            return again.FrameX() == saved.first && again.FrameY() == saved.second;
        });
        End();
        EXPECT_EQ(Saved(), saved);
    }
}

TEST_F(DesktopTest, TheWindowManagerSeesTheCaptionAlone) {
    Settings("");
    const TDesktop::TWindow w = Run([](const auto&) { return true; });
    EXPECT_EQ(w.Name, "Korvale Lumetra Thermal Printer");
    const std::string icon = lumetra::test::Output("xprop -display " + desktop.Display() + " -id " +
                                                   w.Id + " _NET_WM_ICON_NAME");
    // The quotes are part of the search, so text added before or after the name would fail.
    EXPECT_NE(icon.find("\"Korvale Lumetra Emulator\""), std::string::npos) << icon;
    End();
}

namespace {
// At double scale the client area is 684 by 1164: it fits this screen's width but not its height
// of 1024.
class ScaledDesktopTest : public DesktopTest {
  protected:
    ScaledDesktopTest() : DesktopTest("1280x1024x24") {}
};
} // namespace

// Twice the size, the window is taller than the screen: its title bar stays on it.
TEST_F(ScaledDesktopTest, AtTwiceTheScaleTheTitleBarStaysOnTheScreen) {
    Settings("");
    const TDesktop::TWindow w =
        Run([](const auto& w) { return w.Height == 2 * kClientHeight && w.FrameY() == 0; },
            {"QT_SCALE_FACTOR=2"});
    End();
    EXPECT_EQ(Saved().second, 0);
}
