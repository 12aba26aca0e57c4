// Runs a command on an X11 desktop of its own: Xvfb with the openbox window
// manager, started for it and stopped after it. The command gets DISPLAY and
// QT_QPA_PLATFORM=xcb, so a Qt test runs its real windows where users have them.
// Exit status: the command's, or 2 when the desktop did not start.
// Usage: on_desktop COMMAND [ARGUMENT...]
#include "support/Desktop.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace lumetra::test;
    if (argc < 2) {
        std::fprintf(stderr, "usage: on_desktop COMMAND [ARGUMENT...]\n");
        return 2;
    }
    // The window manager's settings go into the test's home (the build folder).
    const char* home = std::getenv("HOME");
    const fs::path wmHome = fs::path(home ? home : ".") / ("desktop-" + std::to_string(::getpid()));
    int status = 2;
    {
        TDesktop desktop(wmHome);
        if (!desktop.Ready()) {
            std::fprintf(stderr, "on_desktop: Xvfb or openbox did not start\n");
        } else {
            const pid_t pid = Spawn(std::vector<std::string>(argv + 1, argv + argc),
                                    {"DISPLAY=" + desktop.Display(), "QT_QPA_PLATFORM=xcb"});
            int wstatus = 0;
            if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid)
                status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        }
    }
    std::error_code ignored;
    fs::remove_all(wmHome, ignored);
    return status;
}
