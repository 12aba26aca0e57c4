// A private accessibility stack for tests, as a desktop session has it: a D-Bus
// session bus of its own (its socket in a folder the test names, never the
// user's) and AT-SPI's bus launcher on it, started with the flags a screen
// reader sets (accessibility and screen reader on), so that Qt's bridge
// switches itself on and a client (tests/app/ScreenReaderClient.py) can listen.
// Both are started by the test and stopped by their process ids; the launcher
// stops the accessibility bus it started, whose registry ends with it (a caller
// that is a child subreaper collects them: ReapOrphans). Needs the packages
// dbus and at-spi2-core (scripts/setup). POSIX only.
#pragma once

#include "Desktop.h"

#include <filesystem>
#include <string>
#include <vector>

#include <cerrno>
#include <cstdlib>

#include <sys/prctl.h>
#include <sys/stat.h>

namespace lumetra::test {

// Makes this process the one that collects the processes its children leave
// behind (the accessibility bus, its registry), so that ReapOrphans can.
inline void CollectOrphans() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// Waits for every child left to end (they end with their buses), collecting
// them; after `ms` the ones still there are stopped, by their process ids.
inline void ReapOrphans(int ms = 20000) {
    const auto reap = [] {
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0)
            ;
        return pid < 0 && errno == ECHILD;
    };
    if (WaitUntil(reap, ms))
        return;
    namespace fs = std::filesystem;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string status = Output("cat " + entry.path().string() + "/status 2>/dev/null");
        const std::size_t at = status.find("\nPPid:\t");
        if (at != std::string::npos &&
            std::atoi(status.c_str() + at + 7) == static_cast<int>(::getpid())) {
            pid_t child = std::atoi(entry.path().filename().c_str());
            if (child > 0)
                Stop(child);
        }
    }
}

class TAccessibilityBus {
  public:
    // `dir` holds the buses' sockets and the runtime folder; `display` is the X
    // display the launcher announces the bus on.
    TAccessibilityBus(const std::filesystem::path& dir, const std::string& display) {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::create_directories(dir / "runtime", ignored);
        // The runtime folder is the user's alone, as the launcher and Qt want it.
        ::chmod((dir / "runtime").c_str(), 0700);
        FSocket = (dir / "session-bus").string();
        // (A socket's path has room for 107 bytes.)
        if (FSocket.size() > 90 || (dir / "runtime/at-spi/bus_99").string().size() > 100) {
            FWhy = "the test's folder is too deep for a socket: " + dir.string();
            return;
        }
        FEnvironment = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + FSocket,
                        "XDG_RUNTIME_DIR=" + (dir / "runtime").string(), "GSETTINGS_BACKEND=memory",
                        "DISPLAY=" + display};
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        FSession = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                          "--address=unix:path=" + FSocket, "--print-address=3"},
                         FEnvironment, fds[1]);
        ::close(fds[1]);
        std::string address;
        pollfd p{fds[0], POLLIN, 0};
        while (FSession > 0 && ::poll(&p, 1, 20000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            address += c;
        }
        ::close(fds[0]);
        if (address.empty()) {
            FWhy = "dbus-daemon did not start (the package dbus)";
            return;
        }
        FLauncher = Spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1",
                           "--screen-reader=1"},
                          FEnvironment);
        std::string env;
        for (const std::string& e : FEnvironment)
            env += "'" + e + "' ";
        // (Asked without starting it: the bus would start another launcher.)
        FReady = FLauncher > 0 && WaitUntil([&] {
                     return Output("env " + env +
                                   "dbus-send --session --print-reply "
                                   "--dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                   "org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus "
                                   "2>/dev/null")
                                .find("boolean true") != std::string::npos;
                 });
        if (!FReady)
            FWhy = "at-spi-bus-launcher did not start (the package at-spi2-core)";
    }
    ~TAccessibilityBus() {
        // The launcher ends the accessibility bus and its registry with it.
        Stop(FLauncher);
        Stop(FSession);
    }
    TAccessibilityBus(const TAccessibilityBus&) = delete;
    TAccessibilityBus& operator=(const TAccessibilityBus&) = delete;

    bool Ready() const { return FReady; }
    const std::string& Why() const { return FWhy; }
    // What a program on the stack needs in its environment.
    const std::vector<std::string>& Environment() const { return FEnvironment; }

  private:
    pid_t FSession = -1, FLauncher = -1;
    std::string FSocket, FWhy;
    std::vector<std::string> FEnvironment;
    bool FReady = false;
};

} // namespace lumetra::test
