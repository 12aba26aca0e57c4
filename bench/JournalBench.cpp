// The journal's reader and writer on folders nothing should slow down:
//   - reading a folder of 64 MB of garbage (random bytes; plausible headers that
//     claim 65,535 bytes every 6 bytes): the index built from it, as start-up's
//     loader does;
//   - writing beside 100,000 segment files: the processor time of each flush
//     (the writer knows its segments and never lists the folder).
// The folders are made in the working folder (the build tree when run from
// there) and removed at the end.
// Usage: journal_bench
#include "journal/HistoryIndex.h"
#include "journal/Journal.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

using namespace lumetra;
using TClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double Since(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

double ProcessSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Garbage(const fs::path& folder, bool headers) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::mt19937 rng(1);
    const std::uint8_t pattern[] = {0x4C, 0x4A, 0x02, 0x00, 0xFF, 0xFF};
    std::vector<char> bytes(8 << 20);
    for (int i = 0; i < 8; ++i) {
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<char>(headers ? pattern[k % 6] : rng());
        std::ofstream(folder / SegmentFileName(static_cast<std::uint64_t>(i) * bytes.size()),
                      std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace

int main() {
    for (const bool headers : {false, true}) {
        const fs::path folder = fs::current_path() / "journal-bench-garbage.journal";
        Garbage(folder, headers);
        const auto start = TClock::now();
        TJournalFiles files(folder);
        const THistoryIndex index = THistoryIndex::Build(files, files.Begin());
        std::printf("64 MB of %s: indexed in %.2f s, %zu sheets\n",
                    headers ? "plausible headers" : "random bytes", Since(start),
                    index.SheetCount());
        fs::remove_all(folder);
    }

    const fs::path folder = fs::current_path() / "journal-bench-many.journal";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const int segments = 100000;
    for (int i = 0; i < segments; ++i)
        std::ofstream(folder / SegmentFileName(static_cast<std::uint64_t>(i) * 16)) << "x";
    TJournalOptions options;
    options.Folder = folder;
    options.LimitBytes = 1ull << 30;
    options.FlushMs = 100000;
    std::string why;
    auto journal = TJournal::Open(options, why);
    if (!journal) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    journal->BeginSession(0);
    // A quarter of a second of 20 KB/s, then a flush, as the writer does.
    const int flushes = 200;
    const double cpu = ProcessSeconds();
    for (int f = 0; f < flushes; ++f) {
        for (int i = 0; i < 5000; ++i)
            journal->AppendByte(static_cast<std::uint8_t>(32 + i % 64));
        journal->Flush();
    }
    std::printf("beside %d segment files: %.3f ms of processor time per flush of 5 KB\n", segments,
                (ProcessSeconds() - cpu) * 1000 / flushes);
    journal.reset();
    fs::remove_all(folder);
    return 0;
}
