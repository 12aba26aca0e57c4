// lumetra-render on a long stream: wall time, CPU time and peak memory of the
// tool, against `gzip -1` of the same file in the same run (alternating, median
// of the rounds), for the window's paper and for a tall one.
// The stream (the window benchmarks' listing) is written once to
// ./render-bench-<bytes>.bin (the working folder, the build tree when run from
// there) and reused.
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

// Runs `argv` with standard output to /dev/null and waits for it.
TRun Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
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

} // namespace

int main(int argc, char** argv) {
    const std::size_t total =
        static_cast<std::size_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100) * 1000000;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    const std::string tool = argc > 3 ? argv[3] : LUMETRA_RENDER_EXE;
    const std::string input = "render-bench-" + std::to_string(total) + ".bin";
    if (!std::filesystem::exists(input)) {
        const std::vector<std::uint8_t> stream = BenchListing(total);
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()),
                   static_cast<std::streamsize>(stream.size()));
    }
    std::printf("%s on %zu bytes (%s), %d rounds, median (range)\n", tool.c_str(), total,
                input.c_str(), rounds);
    std::vector<TRun> gzip, png, bmp, tallPng, tallBmp;
    for (int i = 0; i < rounds; ++i) {
        gzip.push_back(Run({"gzip", "-1", "-c", input}));
        png.push_back(Run({tool, input, "render-bench-out.png"}));
        bmp.push_back(Run({tool, input, "render-bench-out.bmp"}));
        tallPng.push_back(Run({tool, "--height", "1000000", input, "render-bench-tall.png"}));
        tallBmp.push_back(Run({tool, "--height", "1000000", input, "render-bench-tall.bmp"}));
    }
    for (const char* f : {"render-bench-out.png", "render-bench-out.bmp", "render-bench-tall.png",
                          "render-bench-tall.bmp"})
        std::filesystem::remove(f);
    Report("gzip -1", gzip, nullptr);
    Report("529 rows, .png", png, &gzip);
    Report("529 rows, .bmp", bmp, &gzip);
    Report("1000000 rows, .png", tallPng, nullptr);
    Report("1000000 rows, .bmp", tallBmp, nullptr);
    std::printf("goals: 529 rows <= 2 x gzip -1 and <= 48 MB; 1000000 rows <= 400 MB\n");
    return 0;
}
