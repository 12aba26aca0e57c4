// What the window costs while a calculator prints at real line speeds. For each
// speed a fresh child process runs the real TPrinterForm (offscreen unless
// QT_QPA_PLATFORM says otherwise) on a pseudo-terminal; this process writes a
// listing into the other end, paced at the line rate (10 bits a byte), and then
// reads the child's figures:
//   CPU      CPU time of the whole window process (getrusage) over wall time,
//            from just before the first byte to the last byte processed; also
//            the share of its UI thread, and of the paper's repaints within that;
//   lost     bytes written but not processed (must be 0);
//   pace     bytes/s actually written (a writer held up by a full queue shows here);
//   latency  from a line feed entering the pty to the start of the paper's next
//            repaint, worst and 99th percentile over all lines.
// Also an "idle" row: the port open, nothing written.
// Usage: line_speed_bench [SECONDS [REPEATS [BAUD...]]]
//   (defaults: 5 s a run, 3 runs a speed, 1200 9600 38400 115200 921600)
// CPU figures depend on how busy the machine is; pin it: under
// `taskset -c 2,3,4` the window runs on CPUs 2 and 3 and the writer on 4 (given
// fewer than three CPUs, they share them).
#include "BenchListing.h"
#include "ProcessCpu.h"

#include "app/window/PrinterUnit.h"
#include "tools/Pacer.h"

#include <QApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using TNs = std::int64_t;

TNs NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double CpuSeconds() {
    return lumetra::bench::ProcessCpuSeconds();
}

// CPU time of the calling thread.
double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Written by the child, read by the parent after the child has ended (and, for
// `processed`, while it runs).
struct TShared {
    static constexpr std::size_t kMaxPaints = 1 << 16;
    struct TPaint {
        TNs when;
        std::uint64_t processed; // bytes processed when the repaint began
    };
    std::atomic<std::uint64_t> processed{0};
    std::atomic<std::uint32_t> paints{0};
    double cpuSeconds = 0;   // the whole process
    double uiCpuSeconds = 0; // the UI thread, repaints of the paper included
    double paintCpuSeconds = 0;
    double wallSeconds = 0;
    TPaint paint[kMaxPaints];
};

// Notes every repaint of the paper, how far the stream had come then, and the
// CPU time the repaints take.
class TWatchedApp final : public QApplication {
  public:
    TWatchedApp(int& argc, char** argv, TShared& shared)
        : QApplication(argc, argv), FShared(shared) {}
    lumetra::TPrinterForm* Form = nullptr;
    double PaintCpu = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!Form || event->type() != QEvent::Paint || receiver != Form->PrinterPaper)
            return QApplication::notify(receiver, event);
        const std::uint64_t processed = Form->BytesProcessed();
        FShared.processed.store(processed);
        const std::uint32_t i = FShared.paints.load();
        if (i < TShared::kMaxPaints) {
            FShared.paint[i] = {NowNs(), processed};
            FShared.paints.store(i + 1);
        }
        const double cpu0 = ThreadCpuSeconds();
        const bool done = QApplication::notify(receiver, event);
        PaintCpu += ThreadCpuSeconds() - cpu0;
        return done;
    }

  private:
    TShared& FShared;
};

// The window process. 'S' on the control pipe starts the clocks, 'E' stops them.
int Child(int argc, char** argv, const std::filesystem::path& ini, int control, int ready,
          TShared& shared) {
    TWatchedApp app(argc, argv, shared);
    lumetra::TPrinterForm form(ini);
    app.Form = &form;
    form.show();
    double cpu0 = 0, uiCpu0 = 0, paintCpu0 = 0;
    TNs wall0 = 0;
    QSocketNotifier notifier(control, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char c = 0;
        if (::read(control, &c, 1) != 1 || c == 'E') {
            shared.cpuSeconds = CpuSeconds() - cpu0;
            shared.uiCpuSeconds = ThreadCpuSeconds() - uiCpu0;
            shared.paintCpuSeconds = app.PaintCpu - paintCpu0;
            shared.wallSeconds = static_cast<double>(NowNs() - wall0) * 1e-9;
            shared.processed.store(form.BytesProcessed());
            app.quit();
        } else {
            wall0 = NowNs();
            cpu0 = CpuSeconds();
            uiCpu0 = ThreadCpuSeconds();
            paintCpu0 = app.PaintCpu;
        }
    });
    QMetaObject::invokeMethod(
        &app, [&] { [[maybe_unused]] auto n = ::write(ready, "R", 1); }, Qt::QueuedConnection);
    app.exec();
    return 0;
}

// A listing: line height, 4 to 20 characters, line feed.
std::vector<std::uint8_t> Listing(std::size_t total) {
    std::vector<std::uint8_t> stream = BenchListing(total);
    if (total > 0)
        stream.back() = 10; // the last byte shows, so the last repaint tells it arrived
    return stream;
}

struct TRow {
    double cpuShare = 0;
    double uiShare = 0;
    double paintShare = 0;
    std::uint64_t lost = 0;
    double pace = 0;
    double worstMs = 0;
    double p99Ms = 0;
};

void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
}

// One run: baud 0 is the idle row.
TRow Run(int argc, char** argv, std::int64_t baud, double seconds) {
    const std::size_t total =
        baud > 0 ? std::max<std::size_t>(64, static_cast<std::size_t>(seconds * baud / 10)) : 0;
    const std::vector<std::uint8_t> stream = Listing(total);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    const std::string slave = ::ptsname(master);
    const int holder = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    const auto dir =
        std::filesystem::temp_directory_path() / ("lumetra-line-speed-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto ini = dir / "lumetra-printer.ini";
    std::ofstream(ini) << "[Interface]\nPort=" << slave << "\nBaud=" << (baud > 0 ? baud : 9600)
                       << "\n";

    auto* shared = static_cast<TShared*>(::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE,
                                                MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (shared) TShared;
    int control[2], ready[2];
    if (::pipe(control) != 0 || ::pipe(ready) != 0)
        std::exit(2);
    // With three CPUs or more to run on, the writer takes the last one, as the
    // calculator at the other end of a cable would not share the window's cores.
    cpu_set_t all, window, writer;
    CPU_ZERO(&window);
    CPU_ZERO(&writer);
    ::sched_getaffinity(0, sizeof all, &all);
    const bool apart = CPU_COUNT(&all) >= 3;
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &all))
            continue;
        CPU_SET(cpu, ++seen < CPU_COUNT(&all) || !apart ? &window : &writer);
        if (!apart)
            CPU_SET(cpu, &writer);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::sched_setaffinity(0, sizeof window, &window);
        ::close(control[1]);
        ::close(ready[0]);
        ::close(master);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        const auto runtime = dir / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::_exit(Child(argc, argv, ini, control[0], ready[1], *shared));
    }
    ::close(control[0]);
    ::close(ready[1]);
    ::sched_setaffinity(0, sizeof writer, &writer);
    char c = 0;
    if (::read(ready[0], &c, 1) != 1)
        std::exit(3);
    ::usleep(300000); // let the window settle

    std::vector<std::pair<std::size_t, TNs>> lineFeeds; // index, when it entered the pty
    [[maybe_unused]] auto n = ::write(control[1], "S", 1);
    const TNs start = NowNs();
    TNs end = start;
    if (baud > 0) {
        lumetra::TSteadyClock clock;
        lumetra::TPacer pacer(clock, baud);
        std::size_t sent = 0;
        pacer.WaitForByte(0);
        while (sent < stream.size()) {
            // Everything due by now goes in one write, as a UART would have
            // delivered it meanwhile.
            const auto now = clock.Now();
            std::size_t due = sent + 1;
            while (due < stream.size() && pacer.DueTime(due) <= now)
                ++due;
            WriteAll(master, stream.data() + sent, due - sent);
            const TNs written = NowNs();
            for (std::size_t i = sent; i < due; ++i)
                if (stream[i] == 10)
                    lineFeeds.emplace_back(i, written);
            sent = due;
            if (sent < stream.size())
                pacer.WaitForByte(sent);
        }
        end = NowNs();
        // Wait for the last byte, for at most two seconds.
        const TNs limit = NowNs() + 2'000'000'000;
        while (shared->processed.load() < total && NowNs() < limit)
            ::usleep(2000);
    } else {
        ::usleep(static_cast<useconds_t>(seconds * 1e6));
    }
    n = ::write(control[1], "E", 1);
    int status = 0;
    ::waitpid(child, &status, 0);

    TRow row;
    if (shared->wallSeconds > 0) {
        row.cpuShare = shared->cpuSeconds / shared->wallSeconds;
        row.uiShare = shared->uiCpuSeconds / shared->wallSeconds;
        row.paintShare = shared->paintCpuSeconds / shared->wallSeconds;
    }
    row.lost = total - std::min<std::uint64_t>(total, shared->processed.load());
    row.pace =
        end > start ? static_cast<double>(total) / (static_cast<double>(end - start) * 1e-9) : 0;
    std::vector<double> latencies;
    const std::uint32_t paints = shared->paints.load();
    std::uint32_t p = 0;
    for (const auto& [index, when] : lineFeeds) {
        while (p < paints && shared->paint[p].processed <= index)
            ++p;
        if (p == paints)
            break; // never shown: counted as lost above
        latencies.push_back(static_cast<double>(shared->paint[p].when - when) * 1e-6);
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        row.worstMs = latencies.back();
        row.p99Ms = latencies[latencies.size() * 99 / 100];
    }
    ::munmap(shared, sizeof(TShared));
    ::close(control[1]);
    ::close(ready[0]);
    ::close(holder);
    ::close(master);
    std::filesystem::remove_all(dir);
    return row;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 5;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<std::int64_t> bauds;
    for (int i = 3; i < argc; ++i)
        bauds.push_back(std::atoll(argv[i]));
    if (bauds.empty())
        bauds = {0, 1200, 9600, 38400, 115200, 921600};

    std::printf("%-8s %9s  %-22s %6s %6s %5s %10s %9s %9s\n", "baud", "bytes/s", "CPU % of a core",
                "UI %", "paint", "lost", "pace", "worst ms", "p99 ms");
    int failures = 0;
    for (const std::int64_t baud : bauds) {
        std::vector<TRow> rows;
        for (int r = 0; r < repeats; ++r)
            rows.push_back(Run(argc, argv, baud, seconds));
        std::sort(rows.begin(), rows.end(),
                  [](const TRow& a, const TRow& b) { return a.cpuShare < b.cpuShare; });
        const TRow& median = rows[rows.size() / 2];
        std::uint64_t lost = 0;
        double worst = 0, p99 = 0;
        for (const TRow& row : rows) {
            lost += row.lost;
            worst = std::max(worst, row.worstMs);
            p99 = std::max(p99, row.p99Ms);
        }
        failures += lost != 0;
        char cpu[64];
        std::snprintf(cpu, sizeof cpu, "%6.2f (%.2f-%.2f)", 100 * median.cpuShare,
                      100 * rows.front().cpuShare, 100 * rows.back().cpuShare);
        std::printf("%-8s %9lld  %-22s %6.2f %6.2f %5llu %10.0f %9.1f %9.1f\n",
                    baud > 0 ? std::to_string(baud).c_str() : "idle",
                    static_cast<long long>(baud / 10), cpu, 100 * median.uiShare,
                    100 * median.paintShare, static_cast<unsigned long long>(lost), median.pace,
                    worst, p99);
        std::fflush(stdout);
    }
    std::printf(
        "CPU: whole window process, median (range) of %d runs of %.0f s; UI: its UI "
        "thread, paint: the paper's repaints (part of UI), in the median run;\n"
        "latency: line feed into the pty -> the paper's repaint begins, worst of all runs\n",
        repeats, seconds);
    return failures == 0 ? 0 : 1;
}
