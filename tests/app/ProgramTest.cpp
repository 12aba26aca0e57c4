// The real program, started as a user starts it: its settings file beside it (or,
// installed, in the user's settings folder), ended by the signals a log-out, `kill`
// or Ctrl+C send.
#include "support/Desktop.h"
#include "support/Pty.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using lumetra::test::TPty;

namespace {

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether process `pid` has `path` open.
bool HasOpen(pid_t pid, const std::string& path) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        if (fs::read_symlink(fd.path(), linkError).string() == path)
            return true;
    }
    return false;
}

// Waits up to `ms` for the child to end; its wait status, or -1.
int WaitFor(pid_t pid, int ms) {
    return lumetra::test::WaitForExit(pid, ms).value_or(-1);
}

// Generous limits, for a sanitizer build on two loaded cores: the program opens
// its port within a second or two when alone, and ends within a second of a signal.
constexpr int kStartLimitMs = 120000;
constexpr int kEndLimitMs = 60000;

// Kills and reaps the program when the test leaves before it ended by itself, so
// that a failing test leaves no program behind.
class TReaper {
  public:
    explicit TReaper(pid_t pid) : FPid(pid) {}
    TReaper(const TReaper&) = delete;
    TReaper& operator=(const TReaper&) = delete;
    ~TReaper() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            WaitFor(FPid, 10000);
        }
    }
    // Its wait status once it has ended within `ms`, else -1 (it runs on).
    int Ended(int ms) {
        const int status = WaitFor(FPid, ms);
        if (status != -1)
            FPid = -1;
        return status;
    }

  private:
    pid_t FPid;
};

// Starts a copy of the program as `folder`/lumetra-printer, offscreen.
pid_t Start(const fs::path& folder, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> set = extraEnv;
    set.emplace_back("QT_QPA_PLATFORM=offscreen");
    return lumetra::test::Spawn({(folder / "lumetra-printer").string()}, set);
}

class ProgramTest : public ::testing::Test {
  protected:
    ProgramTest() {
        dir = lumetra::test::InUnprivilegedRun()
                  ? fs::path(std::getenv("LUMETRA_TEST_DIR"))
                  : fs::path(LUMETRA_TEST_SCRATCH) /
                        ("program-" + std::to_string(::getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (!lumetra::test::InUnprivilegedRun()) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
    }
    ~ProgramTest() override {
        if (!lumetra::test::InUnprivilegedRun()) {
            std::error_code ignored;
            for (const auto& entry : fs::recursive_directory_iterator(dir, ignored))
                if (entry.is_directory(ignored))
                    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add,
                                    ignored);
            fs::remove_all(dir, ignored);
        }
    }
    // A folder holding a copy of the program.
    fs::path ProgramFolder(const std::string& name) {
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        fs::copy_file(LUMETRA_PRINTER_EXE, folder / "lumetra-printer");
        return folder;
    }
    fs::path dir;
};

} // namespace

TEST_F(ProgramTest, TermIntAndHupCloseTheWindowSoTheSettingsAreWritten) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TPty pty;
        const fs::path folder = ProgramFolder(std::to_string(signal));
        const std::string before = "; mine\n[Interface]\nPort=" + pty.SlavePath() + "\n";
        std::ofstream(folder / "lumetra-printer.ini", std::ios::binary) << before;
        const pid_t pid = Start(folder);
        ASSERT_GT(pid, 0);
        TReaper program(pid);
        // Once the port is open the window is built and the handler is in place.
        ASSERT_TRUE(
            lumetra::test::WaitUntil([&] { return HasOpen(pid, pty.SlavePath()); }, kStartLimitMs))
            << "the program did not open its port";
        ASSERT_EQ(::kill(pid, signal), 0);
        const int status = program.Ended(kEndLimitMs);
        ASSERT_NE(status, -1) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string after = Contents(folder / "lumetra-printer.ini");
        EXPECT_EQ(after.substr(0, before.size()), before);
        EXPECT_NE(after.find("\n[Printer]\nLeft="), std::string::npos) << after;
        EXPECT_NE(after.find("\nTop="), std::string::npos) << after;
    }
}

// Installed where the user may not write, the program keeps its settings in the
// user's settings folder.
TEST_F(ProgramTest, AnInstalledCopyKeepsItsSettingsInTheUsersSettingsFolder) {
    const fs::path bin = dir / "usr" / "bin";
    const fs::path config = dir / "home" / ".config";
    if (!lumetra::test::InUnprivilegedRun()) {
        fs::create_directories(bin);
        fs::copy_file(LUMETRA_PRINTER_EXE, bin / "lumetra-printer");
        fs::permissions(bin, fs::perms(0555));
        fs::create_directories(config);
        for (const fs::path& p : {dir / "home", config})
            ASSERT_EQ(::chown(p.c_str(), lumetra::test::UnprivilegedUid(),
                              lumetra::test::UnprivilegedGid()),
                      0);
    }
    lumetra::test::RunUnprivileged(
        [&] {
            TPty pty;
            // What the user would have put there before: read, and kept.
            fs::create_directories(config / "lumetra-printer");
            std::ofstream(config / "lumetra-printer" / "lumetra-printer.ini")
                << "[Interface]\nPort=" << pty.SlavePath() << "\n";
            const fs::path runtime = dir / "home" / "runtime";
            fs::create_directories(runtime);
            fs::permissions(runtime, fs::perms::owner_all);
            const pid_t pid =
                Start(bin, {"HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + config.string(),
                            "XDG_RUNTIME_DIR=" + runtime.string()});
            ASSERT_GT(pid, 0);
            TReaper program(pid);
            EXPECT_TRUE(lumetra::test::WaitUntil([&] { return HasOpen(pid, pty.SlavePath()); },
                                                 kStartLimitMs))
                << "the program did not open the port its settings name";
            ::kill(pid, SIGTERM);
            const int status = program.Ended(kEndLimitMs);
            ASSERT_NE(status, -1) << "the program did not end";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_FALSE(fs::exists(bin / "lumetra-printer.ini"));
            const std::string after = Contents(config / "lumetra-printer" / "lumetra-printer.ini");
            EXPECT_NE(after.find("Port=" + pty.SlavePath() + "\n"), std::string::npos) << after;
            EXPECT_NE(after.find("[Printer]\nLeft="), std::string::npos) << after;
        },
        {{"LUMETRA_TEST_DIR", dir.string()}});
}

// Where the settings and the history go, whoever runs the program (root in CI):
// an installed program (an install prefix's bin folder, which root may write)
// never writes beside itself and ignores a settings file left there, while a copy
// in a folder of its own (a build tree, an unpacked zip, any folder named bin
// outside a prefix) keeps both beside itself.
TEST_F(ProgramTest, AnInstalledProgramKeepsSettingsAndHistoryPerUserEvenForRoot) {
    struct TCase {
        const char* Folder;
        bool Installed;
    };
    const TCase cases[] = {{"prefix/bin", true},
                           {"opt-like/lumetra/bin", true},
                           {"unpacked", false},
                           {"build/app", false},
                           {"copied/bin", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Folder);
        const fs::path folder = ProgramFolder(c.Folder);
        // What `cmake --install` puts beside the programs' folder.
        if (c.Installed)
            fs::create_directories(folder.parent_path() / "share" / "doc" / "lumetra-printer");
        const fs::path home = dir / ("home-" + std::to_string(&c - cases));
        const fs::path config = home / ".config", runtime = home / "runtime";
        fs::create_directories(config);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        TPty pty;
        const std::string settings = "[Interface]\nPort=" + pty.SlavePath() + "\n";
        const fs::path perUser = config / "lumetra-printer";
        // Where the program should look; an installed one finds a stale file beside
        // it (as an earlier run as root left in /usr/bin) and must leave it be.
        const std::string stale = "[Interface]\nPort=/dev/lumetra-stale\n";
        if (c.Installed) {
            fs::create_directories(perUser);
            std::ofstream(perUser / "lumetra-printer.ini") << settings;
            std::ofstream(folder / "lumetra-printer.ini") << stale;
        } else {
            std::ofstream(folder / "lumetra-printer.ini") << settings;
        }
        const pid_t pid =
            Start(folder, {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string(),
                           "XDG_RUNTIME_DIR=" + runtime.string()});
        ASSERT_GT(pid, 0);
        TReaper program(pid);
        EXPECT_TRUE(
            lumetra::test::WaitUntil([&] { return HasOpen(pid, pty.SlavePath()); }, kStartLimitMs))
            << "the program did not open the port its settings name";
        pty.Write("\x1b\xf7\x2b\x2c\n");
        ::kill(pid, SIGTERM);
        const int status = program.Ended(kEndLimitMs);
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const fs::path used = c.Installed ? perUser : folder;
        const std::string after = Contents(used / "lumetra-printer.ini");
        EXPECT_NE(after.find("Port=" + pty.SlavePath() + "\n"), std::string::npos) << after;
        EXPECT_NE(after.find("[Printer]\nLeft="), std::string::npos) << after;
        EXPECT_TRUE(fs::is_directory(used / "lumetra-printer.journal"));
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(folder))
            beside.push_back(entry.path().filename().string());
        std::sort(beside.begin(), beside.end());
        if (c.Installed) {
            EXPECT_EQ(beside, (std::vector<std::string>{"lumetra-printer", "lumetra-printer.ini"}));
            EXPECT_EQ(Contents(folder / "lumetra-printer.ini"), stale);
        } else {
            EXPECT_EQ(beside, (std::vector<std::string>{"lumetra-printer", "lumetra-printer.ini",
                                                        "lumetra-printer.journal"}));
            EXPECT_FALSE(fs::exists(perUser));
        }
    }
}

namespace {

// A copy of the program, offscreen, its standard error into `errors`; killed
// when the test leaves before it has ended.
class TProgram {
  public:
    TProgram(const fs::path& folder, const fs::path& errors) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0)
                env.emplace_back(*e);
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (std::string& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string program = (folder / "lumetra-printer").string();
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (::posix_spawn(&FPid, argv[0], &actions, nullptr, argv, envp.data()) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TProgram() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            WaitFor(FPid, 10000);
        }
    }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;
    pid_t Pid() const { return FPid; }
    // Its wait status once it has ended within `ms`, else -1 (it runs on).
    int Ended(int ms) {
        const int status = WaitFor(FPid, ms);
        if (status != -1)
            FPid = -1;
        return status;
    }

  private:
    pid_t FPid = -1;
};

} // namespace

// Ended from outside, nobody may be there to close a box: what the box would say
// goes to standard error, and the program ends at once. Also when the signal
// comes while a box is up at start-up (the port did not open).
TEST_F(ProgramTest, ASignalWithAnUnwritableSettingsFileEndsAtOnceWithoutABox) {
    struct TCase {
        std::string Name;
        int Signal;
        bool PortOpens;
    };
    std::vector<TCase> cases;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        cases.push_back({strsignal(signal), signal, true});
    cases.push_back({"SIGTERM during the port's message box", SIGTERM, false});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPty pty;
        const std::string name = "unwritable-" + std::to_string(&c - cases.data());
        const fs::path folder = ProgramFolder(name);
        const fs::path ini = folder / "lumetra-printer.ini";
        const std::string port = c.PortOpens ? pty.SlavePath() : (folder / "no-port").string();
        std::ofstream(ini, std::ios::binary) << "[Interface]\nPort=" << port << "\n";
        const fs::path errorFile = dir / ("errors-" + name);
        TProgram program(folder, errorFile);
        ASSERT_GT(program.Pid(), 0);
        // The settings have been read once the port is open, or once the history
        // (started after them, before the port) has its folder.
        ASSERT_TRUE(lumetra::test::WaitUntil(
            [&] {
                return c.PortOpens ? HasOpen(program.Pid(), pty.SlavePath())
                                   : fs::exists(folder / "lumetra-printer.journal");
            },
            kStartLimitMs))
            << "the program did not start";
        // By the end a folder stands in the settings file's place.
        fs::remove(ini);
        fs::create_directory(ini);
        ASSERT_EQ(::kill(program.Pid(), c.Signal), 0);
        // A box would wait for ever: any limit tells it from an end.
        const int status = program.Ended(kEndLimitMs);
        ASSERT_NE(status, -1) << "still running long after the signal";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string errors = Contents(errorFile);
        EXPECT_NE(errors.find("lumetra-printer: Unable to write to " + ini.string() + "\n"),
                  std::string::npos)
            << errors;
    }
}
