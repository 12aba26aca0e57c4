// What the window costs while nothing happens, with the history off
// ("[History] Limit=0") and on. For each a fresh child process runs the real
// TPrinterForm (offscreen unless QT_QPA_PLATFORM says otherwise) on a silent
// pseudo-terminal: a few lines come in first (so the journal has something and
// its writer has written it), then the window settles for 2 s and its CPU time
// (getrusage, every thread) is taken over the measured span of wall time.
// Usage: idle_bench [SECONDS]   (default 60)
// Its files (settings, journal) live in a folder of its own under TMPDIR,
// removed at the end.
#include "ProcessCpu.h"
#include "app/window/PrinterUnit.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double CpuSeconds() {
    return lumetra::bench::ProcessCpuSeconds();
}

double WallSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The child: the window, a few lines, then quiet. Writes its share to `out`.
int Child(const std::filesystem::path& dir, int limitMb, double seconds, int out) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return 1;
    const std::string slave = ::ptsname(master);
    const int holder = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    const auto ini = dir / "lumetra-printer.ini";
    std::ofstream(ini) << "[Interface]\nPort=" << slave
                       << "\nBaud=9600\n[History]\nLimit=" << limitMb << "\n";
    int argc = 1;
    char name[] = "idle_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    lumetra::TPrinterForm form(ini);
    form.show();
    const char lines[] = "IDLE BENCH\n1.2345\n6.7890\n";
    if (::write(master, lines, sizeof lines - 1) < 0)
        return 1;
    double cpu0 = 0, wall0 = 0;
    QTimer::singleShot(2000, &app, [&] {
        cpu0 = CpuSeconds();
        wall0 = WallSeconds();
        QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [&] {
            const double share = (CpuSeconds() - cpu0) / (WallSeconds() - wall0);
            if (::write(out, &share, sizeof share) != sizeof share)
                std::perror("idle_bench");
            app.quit();
        });
    });
    app.exec();
    ::close(holder);
    ::close(master);
    return 0;
}

double Run(const std::filesystem::path& base, int limitMb, double seconds) {
    const auto dir = base / ("limit-" + std::to_string(limitMb));
    std::filesystem::create_directories(dir);
    int result[2];
    if (::pipe(result) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        const auto runtime = dir / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (!std::getenv("QT_QPA_PLATFORM"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::_exit(Child(dir, limitMb, seconds, result[1]));
    }
    ::close(result[1]);
    double share = -1;
    if (::read(result[0], &share, sizeof share) != sizeof share)
        share = -1;
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return share;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: idle_bench [SECONDS]\n");
        return 2;
    }
    const auto base =
        std::filesystem::temp_directory_path() / ("lumetra-idle-" + std::to_string(::getpid()));
    std::printf("idle window, %.0f s each (CPU time of the whole process over wall time)\n",
                seconds);
    bool ok = true;
    for (const int limit : {0, 2000}) {
        const double share = Run(base, limit, seconds);
        ok = ok && share >= 0;
        std::printf("history %-4s (Limit=%d)  %7.3f %% of one core\n", limit ? "on" : "off", limit,
                    100 * share);
        std::fflush(stdout);
    }
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return ok ? 0 : 1;
}
