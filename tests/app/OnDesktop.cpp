// Runs a command on an X11 desktop of its own: Xvfb with the openbox window
// manager, started for it and stopped after it. The command gets DISPLAY and
// QT_QPA_PLATFORM=xcb, so a Qt test runs its real windows where users have them.
// With --accessibility the desktop also has a D-Bus session and AT-SPI's bus of
// its own, with a screen reader's flags set (support/AccessibilityBus.h).
// Exit status: the command's, or 2 when the desktop did not start.
// Usage: on_desktop [--accessibility] COMMAND [ARGUMENT...]
#include "support/AccessibilityBus.h"
#include "support/Desktop.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace lumetra::test;
    const bool accessibility = argc > 1 && std::strcmp(argv[1], "--accessibility") == 0;
    const int first = accessibility ? 2 : 1;
    if (argc <= first) {
        std::fprintf(stderr, "usage: on_desktop [--accessibility] COMMAND [ARGUMENT...]\n");
        return 2;
    }
    // The window manager's settings go into the test's home (the build folder),
    // and so do the buses' sockets.
    if (accessibility)
        CollectOrphans();
    const char* home = std::getenv("HOME");
    const fs::path wmHome = fs::path(home ? home : ".") / ("desktop-" + std::to_string(::getpid()));
    int status = 2;
    {
        TDesktop desktop(wmHome);
        std::unique_ptr<TAccessibilityBus> bus;
        if (desktop.Ready() && accessibility)
            bus = std::make_unique<TAccessibilityBus>(wmHome / "a11y", desktop.Display());
        if (!desktop.Ready()) {
            std::fprintf(stderr, "on_desktop: Xvfb or openbox did not start\n");
        } else if (bus && !bus->Ready()) {
            std::fprintf(stderr, "on_desktop: no accessibility bus: %s\n", bus->Why().c_str());
        } else {
            std::vector<std::string> env = {"DISPLAY=" + desktop.Display(), "QT_QPA_PLATFORM=xcb"};
            if (bus)
                env.insert(env.end(), bus->Environment().begin(), bus->Environment().end());
            const pid_t pid = Spawn(std::vector<std::string>(argv + first, argv + argc), env);
            int wstatus = 0;
            if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid)
                status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        }
    }
    if (accessibility)
        ReapOrphans();
    std::error_code ignored;
    fs::remove_all(wmHome, ignored);
    return status;
}
