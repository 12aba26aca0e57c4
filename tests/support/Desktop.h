// A real X11 desktop for tests: Xvfb on a display number of its own choosing and
// the openbox window manager on it, both started by the test and stopped by their
// process ids. Programs under test are started on it; what the window manager sees
// is read back with xprop and xwininfo (x11-utils). POSIX only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs helper programs as child processes and reads their text output, so a test can ask a live
// window manager about real windows. Spawn starts a child, Stop ends it through WaitForExit, and
// Output with WaitUntil turns a command line tool into something to poll. The TDesktop constructor
// chains them: Xvfb reports its display number, which then goes to openbox and into each xprop or
// xwininfo query. Check Ready() first, as a failed start shows only there.
extern char** environ;

namespace lumetra::test {

// Starts `argv` with the environment plus (replacing) `set`; the child's id or -1.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& set,
                   int passAsFd3 = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        // The compared prefix includes the '=', so "HOME=/tmp" replaces "HOME=/root" but keeps
        // "HOMEPAGE=x". Each item of `set` needs an '=': without one the prefix is empty and
        // matches every inherited entry.
        for (const std::string& s : set)
            replaced = replaced || entry.rfind(s.substr(0, s.find('=') + 1), 0) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    // These pointers refer into `env` and `argCopy`, so neither vector may change before the spawn
    // call.
    std::vector<char*> envp, args;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (std::string& s : argCopy)
        args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (passAsFd3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, passAsFd3, 3);
    pid_t pid = -1;
    // posix_spawnp returns an error number, so any nonzero result becomes -1.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The wait status of `pid` once it ends within `ms`, else nothing.
inline std::optional<int> WaitForExit(pid_t pid, int ms) {
    // Counts sleeps, not clock time; `ms` = 0 still polls once. Success reaps the child, so its id
    // must not be waited for again.
    for (int waited = 0; waited <= ms; waited += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

inline void Stop(pid_t& pid) {
    // kill() with 0 or -1 would signal a whole group or every permitted process, so an unstarted
    // child must stop here.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    if (!WaitForExit(pid, 10000)) {
        ::kill(pid, SIGKILL);
        // Reaps the killed child, which would otherwise stay a zombie.
        WaitForExit(pid, 10000);
    }
    pid = -1;
}

// The standard output of a shell command.
inline std::string Output(const std::string& command) {
    std::string out;
    // The exit status is dropped and a failed popen gives an empty string, so callers judge by the
    // text alone.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Time spent inside `done` is not counted, so a slow predicate stretches the wait beyond `ms`.
template <typename Pred> bool WaitUntil(Pred done, int ms = 20000) {
    for (int waited = 0; waited <= ms; waited += 20) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class TDesktop {
  public:
    // `home` is the window manager's home (its settings folder goes there).
    TDesktop(const std::filesystem::path& home, const std::string& screen = "1024x768x24") {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        // With -displayfd, Xvfb picks a free display and writes its number and a newline to
        // descriptor 3, here the pipe's write end.
        FXvfb = Spawn(
            {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {},
            fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // Our copy of the write end is closed by now, so an Xvfb that exits gives end of file
        // rather than a full timeout. The bytes "99\n" give ":99"; the 20 seconds apply to each
        // byte.
        while (FXvfb > 0 && ::poll(&p, 1, 20000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty())
            return;
        FDisplay = ":" + number;
        std::filesystem::create_directories(home / ".config");
        FOpenbox = Spawn({"openbox"}, {"DISPLAY=" + FDisplay, "HOME=" + home.string(),
                                       "XDG_CONFIG_HOME=" + (home / ".config").string()});
        // A window manager sets this root property once it runs; until then xprop prints no window
        // id.
        FReady = WaitUntil([&] {
            return Output("xprop -display " + FDisplay + " -root _NET_SUPPORTING_WM_CHECK")
                       .find("window id") != std::string::npos;
        });
    }
    ~TDesktop() {
        // Openbox goes first, while its display still exists.
        Stop(FOpenbox);
        Stop(FXvfb);
    }
    TDesktop(const TDesktop&) = delete;
    TDesktop& operator=(const TDesktop&) = delete;

    bool Ready() const { return FReady; }
    const std::string& Display() const { return FDisplay; }

    // What the window manager knows of the top-level window of process `pid`.
    struct TWindow {
        std::string Id;
        std::string Name;                             // _NET_WM_NAME
        int Left = 0, Right = 0, Top = 0, Bottom = 0; // _NET_FRAME_EXTENTS
        // Tells a reported frame of zero width from no report at all.
        bool Framed = false;
        int X = 0, Y = 0; // the inner window's position on the screen
        int Width = 0, Height = 0;
        // With X = 101 and Left = 1 the frame starts at 100.
        int FrameX() const { return X - Left; }
        int FrameY() const { return Y - Top; }
    };
    std::optional<TWindow> WindowOf(pid_t pid) const {
        const std::string list = Output("xprop -display " + FDisplay + " -root _NET_CLIENT_LIST");
        static const std::regex idPattern("0x[0-9a-f]+");
        for (std::sregex_iterator it(list.begin(), list.end(), idPattern), end; it != end; ++it) {
            TWindow w;
            w.Id = it->str();
            const std::string props = Output("xprop -display " + FDisplay + " -id " + w.Id +
                                             " _NET_WM_PID _NET_WM_NAME _NET_FRAME_EXTENTS");
            std::smatch m;
            // Windows without a process id are skipped; the short circuit keeps stoi from an empty
            // match.
            if (!std::regex_search(props, m, std::regex("_NET_WM_PID\\(CARDINAL\\) = (\\d+)")) ||
                std::stoi(m[1]) != pid)
                continue;
            if (std::regex_search(props, m, std::regex("_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\"")))
                w.Name = m[1];
            if (std::regex_search(props, m,
                                  std::regex("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), "
                                             "(\\d+), (\\d+)"))) {
                w.Left = std::stoi(m[1]);
                w.Right = std::stoi(m[2]);
                w.Top = std::stoi(m[3]);
                w.Bottom = std::stoi(m[4]);
                w.Framed = true;
            }
            const std::string info = Output("xwininfo -display " + FDisplay + " -id " + w.Id);
            // Gives 0 when the label is missing; the optional minus covers windows partly off the
            // screen.
            const auto number = [&](const char* label) {
                std::smatch n;
                return std::regex_search(info, n, std::regex(std::string(label) + ":\\s+(-?\\d+)"))
                           ? std::stoi(n[1])
                           : 0;
            };
            w.X = number("Absolute upper-left X");
            w.Y = number("Absolute upper-left Y");
            w.Width = number("Width");
            w.Height = number("Height");
            return w;
        }
        return std::nullopt;
    }

  private:
    // -1 means not started, which Stop ignores.
    pid_t FXvfb = -1, FOpenbox = -1;
    std::string FDisplay;
    bool FReady = false;
};

} // namespace lumetra::test
