// Start-up to the window shown, and resident memory then, of lumetra-printer's
// window (this program as a child, linked like lumetra-printer) against
// minimal_window (Qt Widgets only, a window with a line of text), each in a fresh
// process, interleaved in the same run. The parent times fork to "shown"; the
// child reports its memory.
// Usage: startup_bench [RUNS]   (default 15; uses QT_QPA_PLATFORM, offscreen if unset)
#include "app/window/PrinterUnit.h"
#include "journal/Journal.h"
#include "pty/PseudoTerminal.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// In the child: show the window, and once it is on screen report and quit.
int Child(int argc, char** argv, int reportFd) {
    QApplication app(argc, argv);
    const auto ini = std::filesystem::temp_directory_path() /
                     ("lumetra-startup-" + std::to_string(getppid()) + ".ini");
    // A real port, so that start-up opens one and shows no message.
    const lumetra::TPseudoTerminal pty;
    std::ofstream(ini) << "[Interface]\nPort=" << pty.FarEnd() << "\n";
    lumetra::TPrinterForm window(ini);
    window.show();
    QTimer::singleShot(0, [&] {
        const std::string line = std::to_string(ResidentKb()) + "\n";
        [[maybe_unused]] auto n = ::write(reportFd, line.data(), line.size());
        app.quit();
    });
    app.exec();
    return 0;
}

struct TSample {
    double Ms;
    long Kb;
};

std::string gMinimal;

TSample Run(const char* self, bool form) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {0, 0};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        if (form)
            ::execl(self, self, "--child", fd.c_str(), nullptr);
        else
            ::execl(gMinimal.c_str(), gMinimal.c_str(), fd.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[64] = {};
    const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
    const auto shown = std::chrono::steady_clock::now();
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return {std::chrono::duration<double, std::milli>(shown - start).count(),
            n > 0 ? std::atol(buf) : 0};
}

TSample Median(std::vector<TSample> v) {
    std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.Ms < b.Ms; });
    TSample m = v[v.size() / 2];
    std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.Kb < b.Kb; });
    m.Kb = v[v.size() / 2].Kb;
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return Child(argc, argv, std::atoi(argv[2]));
    gMinimal = (std::filesystem::path(argv[0]).parent_path() / "minimal_window").string();
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    // A full journal beside the child's settings file: earlier sessions to load.
    {
        lumetra::TJournalOptions options;
        options.Folder = std::filesystem::temp_directory_path() /
                         ("lumetra-startup-" + std::to_string(getpid()) + ".journal");
        std::string why;
        auto journal = lumetra::TJournal::Open(options, why);
        journal->BeginSession(0);
        for (std::uint64_t line = 0, sent = 0; sent < options.LimitBytes - (1u << 20); ++line) {
            journal->AppendByte(27);
            journal->AppendByte(0xF7);
            for (std::uint64_t i = 0; i < 4 + line % 17; ++i)
                journal->AppendByte(static_cast<std::uint8_t>(32 + (line * 7 + i * 13) % 64));
            journal->AppendByte(10);
            sent += 7 + line % 17;
        }
    }
    std::vector<TSample> forms, minimals;
    for (int i = 0; i < runs; ++i) { // interleaved, so both see the same machine
        minimals.push_back(Run(argv[0], false));
        forms.push_back(Run(argv[0], true));
    }
    const TSample f = Median(forms), m = Median(minimals);
    std::printf("platform %s, median of %d runs\n", qgetenv("QT_QPA_PLATFORM").constData(), runs);
    std::printf("minimal Qt Widgets window  %7.1f ms  %7ld KB resident\n", m.Ms, m.Kb);
    std::printf("lumetra-printer window     %7.1f ms  %7ld KB resident  (63 MB journal)\n", f.Ms,
                f.Kb);
    std::printf("ratio                      %7.2f x    %7.2f x   (goals 1.5 x and 1.3 x)\n",
                f.Ms / m.Ms, static_cast<double>(f.Kb) / static_cast<double>(m.Kb));
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                ("lumetra-startup-" + std::to_string(getpid()) + ".journal"));
    return 0;
}
