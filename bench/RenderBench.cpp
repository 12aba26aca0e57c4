// lumetra-render on a long stream: wall time, CPU time and peak memory of the
// tool, against `gzip -1` of the same file in the same run (alternating, median
// of the rounds), for the window's paper and for a tall one, from a file and
// through a pipe (standard input), and --sheet through a pipe.
// The stream (the window benchmarks' listing) is written once to
// ./render-bench-<bytes>.bin (the working folder, the build tree when run from
// there) and reused; so is ./render-bench-sheet-<bytes>.bin, the same listing
// with a line height in one line of 200 only (the others print over it), whose
// sheet is 800,000 rows high.
// Usage: render_bench [MEGABYTES] [ROUNDS] [LUMETRA_RENDER]
//   (defaults: 100 (10^8 bytes), 3, the tool of this build)
#include "BenchListing.h"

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
#include <string>
#include <vector>

namespace {

struct TRun {
    double Wall = 0;   // s
    double Cpu = 0;    // s, user + system
    double PeakMb = 0; // resident, 10^6 bytes
};

// Runs `argv` with standard output to /dev/null and waits for it. With `piped`,
// its standard input is a pipe that another process (cat) fills from that file.
TRun Run(const std::vector<std::string>& argv, const std::string& piped = {}) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (!piped.empty() && pipe(pipeFds) != 0)
        std::exit(1);
    const auto start = std::chrono::steady_clock::now();
    pid_t writer = -1;
    if (!piped.empty()) {
        writer = fork();
        if (writer == 0) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
            execlp("cat", "cat", piped.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (!piped.empty()) {
            dup2(pipeFds[0], 0);
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    if (!piped.empty()) {
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (writer > 0)
        waitpid(writer, nullptr, 0);
    TRun run;
    run.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.Cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.PeakMb = static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(1);
    }
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Report(const char* what, const std::vector<TRun>& runs, const std::vector<TRun>* gzip) {
    std::vector<double> wall, cpu, peak;
    for (const TRun& r : runs) {
        wall.push_back(r.Wall);
        cpu.push_back(r.Cpu);
        peak.push_back(r.PeakMb);
    }
    std::printf("%-34s wall %6.2f s (%.2f-%.2f)  cpu %6.2f s  peak %7.1f MB", what, Median(wall),
                *std::min_element(wall.begin(), wall.end()),
                *std::max_element(wall.begin(), wall.end()), Median(cpu), Median(peak));
    if (gzip) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < runs.size(); ++i)
            ratios.push_back(runs[i].Wall / (*gzip)[i].Wall);
        std::printf("  %.2f x gzip -1 (%.2f-%.2f)", Median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
    }
    std::printf("\n");
}

// Writes what `make()` gives to `name` unless it is there already. In a child
// process of its own: the stream never grows this process, whose resident pages
// every run's child shares until it starts the tool, and would count as the
// tool's peak.
template <typename Make> void WriteOnce(const std::string& name, Make make) {
    if (std::filesystem::exists(name))
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        const std::vector<std::uint8_t> stream = make();
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()),
                   static_cast<std::streamsize>(stream.size()));
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
}

// The listing with the line height of only one line in 200: a sheet of
// 800,000 rows from 10^8 bytes.
std::vector<std::uint8_t> SheetListing(std::size_t total) {
    const std::vector<std::uint8_t> listing = BenchListing(total + total / 4);
    std::vector<std::uint8_t> stream;
    std::size_t line = 0;
    for (std::size_t i = 0; i < listing.size() && stream.size() < total; ++i) {
        if (listing[i] == 27 && i + 1 < listing.size() && line++ % 200 != 0) {
            ++i;
            continue;
        }
        stream.push_back(listing[i]);
    }
    stream.resize(total);
    return stream;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t total =
        static_cast<std::size_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100) * 1000000;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    const std::string tool = argc > 3 ? argv[3] : LUMETRA_RENDER_EXE;
    const std::string input = "render-bench-" + std::to_string(total) + ".bin";
    WriteOnce(input, [total] { return BenchListing(total); });
    const std::string sheetInput = "render-bench-sheet-" + std::to_string(total) + ".bin";
    WriteOnce(sheetInput, [total] { return SheetListing(total); });
    std::printf("%s on %zu bytes (%s), %d rounds, median (range)\n", tool.c_str(), total,
                input.c_str(), rounds);
    std::vector<TRun> gzip, png, bmp, tallPng, tallBmp, pipedPng, pipedTall, pipedSheet;
    for (int i = 0; i < rounds; ++i) {
        gzip.push_back(Run({"gzip", "-1", "-c", input}));
        png.push_back(Run({tool, input, "render-bench-out.png"}));
        bmp.push_back(Run({tool, input, "render-bench-out.bmp"}));
        tallPng.push_back(Run({tool, "--height", "1000000", input, "render-bench-tall.png"}));
        tallBmp.push_back(Run({tool, "--height", "1000000", input, "render-bench-tall.bmp"}));
        pipedPng.push_back(Run({tool, "-", "render-bench-out.png"}, input));
        pipedTall.push_back(
            Run({tool, "--height", "1000000", "-", "render-bench-tall.bmp"}, input));
        pipedSheet.push_back(Run({tool, "--sheet", "-", "render-bench-sheet.bmp"}, sheetInput));
    }
    for (const char* f : {"render-bench-out.png", "render-bench-out.bmp", "render-bench-tall.png",
                          "render-bench-tall.bmp", "render-bench-sheet.bmp"})
        std::filesystem::remove(f);
    Report("gzip -1", gzip, nullptr);
    Report("529 rows, .png", png, &gzip);
    Report("529 rows, .bmp", bmp, &gzip);
    Report("1000000 rows, .png", tallPng, nullptr);
    Report("1000000 rows, .bmp", tallBmp, nullptr);
    Report("529 rows, .png, through a pipe", pipedPng, &gzip);
    Report("1000000 rows, .bmp, through a pipe", pipedTall, nullptr);
    Report("--sheet (800000 rows), .bmp, pipe", pipedSheet, nullptr);
    std::printf(
        "goals: 529 rows <= 2 x gzip -1 and <= 48 MB; 1000000 rows and --sheet <= 400 MB\n");
    return 0;
}
