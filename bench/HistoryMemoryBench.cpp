// What the history costs in memory as the journal grows, and what reading all
// of it back costs:
//   - resident size above an empty start (a history on an empty folder) once
//     the window's history is open on the journal ("shown": earlier sessions
//     not yet read) and once every earlier line is in the index ("indexed"),
//     with the index's own bytes and its groups;
//   - the median and slowest of 1,000 random look-ups of a row's line (LineAtRow, as
//     scrolling and the position bar do) and of a line's bottom row, on the
//     indexed history: what the UI thread waits for at most;
//   - lumetra-render --journal DIR --text --all /dev/null: wall time and the
//     child's peak resident size, against the same on the empty journal.
// The journal is written once with the real writer into
// ./history-bench-N.journal (the working folder, the build tree when run from
// there) and reused by later runs; 10^9 bytes need about 1 GB of disk and a few
// minutes the first time.
// Usage: history_memory_bench [MEGABYTES_RECEIVED]   (default: 100, 10^8 bytes)
#include "BenchJournal.h"
#include "engine/GlyphSheet.h"
#include "journal/History.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace lumetra;
using TClock = std::chrono::steady_clock;

namespace {

double Since(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

struct TRun {
    double Wall = 0;
    double PeakMiB = 0;
    int Status = -1;
};

TRun RenderAllText(const std::filesystem::path& folder) {
    const auto start = TClock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(LUMETRA_RENDER_EXE, LUMETRA_RENDER_EXE, "--text", "--all", "--journal",
              folder.c_str(), "/dev/null", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    TRun run;
    run.Wall = Since(start);
    run.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The median and the slowest of `count` calls of `look(row)` over random rows,
// in ms.
struct TTimes {
    double Median = 0, Slowest = 0;
};
template <typename F> TTimes LookUps(std::int64_t rows, int count, F look) {
    std::mt19937_64 rng(5);
    std::vector<double> ms;
    std::size_t sink = 0;
    for (int i = 0; i < count; ++i) {
        const std::int64_t row =
            static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(rows));
        const auto start = TClock::now();
        sink += look(row);
        ms.push_back(Since(start) * 1e3);
    }
    if (sink == 1)
        std::printf(" ");
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t total =
        static_cast<std::uint64_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100) * 1000000;
    const auto here = std::filesystem::current_path();
    const auto folder = here / ("history-bench-" + std::to_string(total) + ".journal");
    const auto empty = here / "history-bench-empty.journal";
    if (!std::filesystem::exists(folder)) {
        const auto start = TClock::now();
        if (WriteBenchJournal(folder, total) == 0)
            return 1;
        std::printf("wrote the journal in %.0f s\n", Since(start));
    }
    std::filesystem::remove_all(empty);
    const TGlyphSheet glyphs;

    TJournalOptions emptyOptions;
    emptyOptions.Folder = empty;
    THistory emptyHistory(emptyOptions, glyphs);
    emptyHistory.WaitLoaded();
    emptyHistory.Journal()->Flush();
    const double emptyStart = ResidentMiB();

    TJournalOptions options;
    options.Folder = folder;
    options.LimitBytes = total * 4; // nothing is dropped
    const auto openStart = TClock::now();
    THistory history(options, glyphs);
    const double openMs = Since(openStart) * 1e3;
    const double shown = ResidentMiB();
    const auto loadStart = TClock::now();
    history.WaitLoaded();
    history.Poll();
    const double loadS = Since(loadStart);
    const THistoryIndex& index = history.Index();
    const TTimes rowMs =
        LookUps(index.Rows(), 1000, [&](std::int64_t row) { return index.LineAtRow(row); });
    const TTimes bottomMs = LookUps(index.Rows(), 1000, [&](std::int64_t row) {
        return static_cast<std::size_t>(
            index.LineBottomRow(static_cast<std::size_t>(row) % index.LineCount()));
    });
    const double indexed = ResidentMiB();

    TJournalFiles files(folder);
    std::printf("journal: %.1f MB in %zu segments, %zu lines\n",
                static_cast<double>(files.End() - files.Begin()) / 1e6, files.Segments().size(),
                index.LineCount());
    std::printf("empty start: %.1f MiB resident\n", emptyStart);
    std::printf("shown:   +%.1f MiB (opened in %.1f ms)\n", shown - emptyStart, openMs);
    std::printf("indexed: +%.1f MiB (index %.2f MiB in %zu groups, %.1f s to index)\n",
                indexed - emptyStart, static_cast<double>(index.MemoryBytes()) / 1048576.0,
                index.GroupCount(), loadS);
    std::printf("1000 look-ups, median / slowest: LineAtRow %.3f / %.2f ms, LineBottomRow %.3f / "
                "%.2f ms\n",
                rowMs.Median, rowMs.Slowest, bottomMs.Median, bottomMs.Slowest);
    const TRun small = RenderAllText(empty);
    const TRun all = RenderAllText(folder);
    std::printf("lumetra-render --text --all: %.2f s, peak %.1f MiB (empty journal: %.1f MiB, "
                "+%.1f MiB), exit %d\n",
                all.Wall, all.PeakMiB, small.PeakMiB, all.PeakMiB - small.PeakMiB, all.Status);
    return 0;
}
