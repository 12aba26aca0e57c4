// The history on a journal of 10^8 received bytes (calculator-like lines):
//   - journal size against the bytes received;
//   - indexing it from the files (what start-up does on its loader thread) and
//     the index's memory per printed line;
//   - drawing one window-high view at random places: median and worst case.
// The journal is written once into ./history-bench.journal (the working folder,
// the build tree when run from there) and reused by later runs.
// Usage: history_bench [MEGABYTES_RECEIVED] [VIEWS]   (defaults: 100 (10^8 bytes), 2000)
#include "BenchJournal.h"
#include "journal/History.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

using namespace lumetra;
using TClock = std::chrono::steady_clock;

namespace {

double Since(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t total =
        static_cast<std::uint64_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100) * 1000000;
    const int views = argc > 2 ? std::atoi(argv[2]) : 2000;
    const auto folder =
        std::filesystem::current_path() / ("history-bench-" + std::to_string(total) + ".journal");
    std::uint64_t lines = 0;
    if (!std::filesystem::exists(folder)) {
        const auto start = TClock::now();
        const std::uint64_t sent = WriteBenchJournal(folder, total);
        if (sent == 0)
            return 1;
        std::printf(
            "writing %llu bytes          %8.2f s (appends on one thread, writer batching)\n",
            static_cast<unsigned long long>(sent), Since(start));
    }
    TJournalFiles files(folder);
    std::uint64_t onDisk = 0;
    for (const auto& s : files.Segments())
        onDisk += s.Size;

    auto start = TClock::now();
    const THistoryIndex index = THistoryIndex::Build(files, files.Begin());
    const double indexing = Since(start);
    lines = index.LineCount();
    std::printf("journal size / bytes received   %8.4f  (%llu / %llu; goal <= 1.05)\n",
                static_cast<double>(onDisk) / static_cast<double>(total),
                static_cast<unsigned long long>(onDisk), static_cast<unsigned long long>(total));
    std::printf("indexing from the files         %8.2f s  (%llu lines, %.0f MB/s)\n", indexing,
                static_cast<unsigned long long>(lines),
                static_cast<double>(onDisk) / indexing / 1e6);
    std::printf("index memory per line           %8.2f bytes (goal <= 16)\n",
                static_cast<double>(index.MemoryBytes()) / static_cast<double>(lines));

    const TGlyphSheet glyphs;
    std::vector<TPixel> rows(static_cast<std::size_t>(kPaperWidth) * kPaperHeight);
    std::mt19937_64 rng(1);
    std::uniform_int_distribution<std::int64_t> at(0, index.Rows() - kPaperHeight);
    std::vector<double> ms;
    for (int i = 0; i < views; ++i) {
        const std::int64_t row = at(rng);
        start = TClock::now();
        RenderHistoryRows(index, files, glyphs, row, kPaperHeight, rows.data());
        ms.push_back(Since(start) * 1e3);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("one view at a random place      median %.3f ms, 99%% %.3f ms, worst %.3f ms "
                "(%d views; goal: worst <= 16 ms)\n",
                ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(), views);
    return 0;
}
