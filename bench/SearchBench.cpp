// Finding text in a journal of calculator-like lines, as the window's find does
// (SearchJournal on a reader of its own, newest first):
//   - a text on many lines: time to the first hit and to the end of the scan;
//   - a text on every line (the line feed that ends it, which the window's field
//     cannot type but which costs the list the same as any hit there);
//   - a text on no line: the full scan;
//   - the window's list of the hits (TKeptHits, with its cap): its bytes, and
//     its bytes after 67 M hits shaped like a text on every line of 10^9 bytes;
//   - the largest resident size the process reached.
// The journal is written once into ./search-bench-N.journal (the working folder,
// the build tree when run from there) and reused by later runs.
// Usage: search_bench [MEGABYTES_RECEIVED]   (default: 100, 10^8 bytes)
#include "BenchJournal.h"
#include "journal/Journal.h"
#include "printout/KeptHits.h"
#include "printout/TextSearch.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace lumetra;
using TClock = std::chrono::steady_clock;

namespace {

double Since(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void Measure(const std::filesystem::path& folder, const char* what, const char* text,
             const char* shown) {
    TJournalFiles files(folder);
    const TTextQuery query = AsciiFoldedQuery(text);
    const auto start = TClock::now();
    double first = -1;
    std::uint64_t hits = 0;
    TKeptHits list;
    SearchJournal(files, query, UINT64_MAX, files.End(),
                  [&](std::vector<TTextHit>&& found, bool wrapped) {
                      if (first < 0)
                          first = Since(start);
                      hits += found.size();
                      for (const TTextHit& hit : found)
                          list.Add(hit, wrapped);
                  });
    const double all = Since(start);
    if (hits > 0)
        std::printf("the window's list of the %llu hits: %.1f MiB (%.2f bytes a hit)\n",
                    static_cast<unsigned long long>(hits),
                    static_cast<double>(list.MemoryBytes()) / 1048576.0,
                    static_cast<double>(list.MemoryBytes()) / static_cast<double>(hits));
    std::printf("%-22s \"%s\": %llu hits, first after %.1f ms, whole scan %.3f s (%.2f s per 10^8 "
                "journal bytes)\n",
                what, shown, static_cast<unsigned long long>(hits), first < 0 ? 0.0 : first * 1e3,
                all, all * 1e8 / static_cast<double>(files.End() - files.Begin()));
}

// 67 M hits a line of 15 bytes apart, 4 KB blocks, as many as a text on every
// line of a 10^9-byte journal finds; fed straight into the list.
void MeasureCap() {
    const std::uint64_t total = 67000000;
    TKeptHits list;
    const auto start = TClock::now();
    for (std::uint64_t k = 0; k < total; ++k) {
        const std::uint64_t at = (total - k) * 15;
        list.Add({MakeJournalPos(at / 4096 * 4096, static_cast<std::uint32_t>(at % 4096)),
                  static_cast<int>(k % 20), 1},
                 false);
    }
    std::printf("the window's list after %llu hits fed: %.1f MiB kept (%zu hits kept), %.2f s\n",
                static_cast<unsigned long long>(total),
                static_cast<double>(list.MemoryBytes()) / 1048576.0,
                list.HeadEnd() + (list.Count() - list.RingStart()), Since(start));
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t total =
        static_cast<std::uint64_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100) * 1000000;
    const auto folder =
        std::filesystem::current_path() / ("search-bench-" + std::to_string(total) + ".journal");
    if (!std::filesystem::exists(folder) && WriteBenchJournal(folder, total) == 0)
        return 1;
    TJournalFiles files(folder);
    std::printf("journal: %.1f MB in %zu segments\n",
                static_cast<double>(files.End() - files.Begin()) / 1e6, files.Segments().size());
    Measure(folder, "on many lines", "0D", "0D");
    Measure(folder, "on every line", "\n", "\\n");
    Measure(folder, "on no line", "~", "~");
    std::printf("peak resident size of the scans: %.1f MiB\n",
                static_cast<double>(PeakRssKiB()) / 1024);
    MeasureCap();
    std::printf("peak resident size: %.1f MiB\n", static_cast<double>(PeakRssKiB()) / 1024);
    return 0;
}
