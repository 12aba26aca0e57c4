// lumetra-render --follow --text against a flood: the journal writer is fed
// short printed lines at 921,600 baud (92,160 bytes a second, 8N1) for ten
// seconds, paced by the clock, in a journal of 512 KiB kept in 64 KiB segments (so
// segments are dropped from the front all along, as in a long session). Goal:
// every line in the tool's output exactly once and in order (nothing lost,
// nothing doubled), and the tool caught up with the last one within a second
// of its being appended. Prints the tool's lag and its processor time.
// The folder is made in the working folder (the build tree when run from there)
// and removed at the end.
// Usage: follow_bench [SECONDS]
#include "engine/TextCodec.h"
#include "journal/Journal.h"

#include "tools/ToolProcess.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

using namespace lumetra;
using namespace lumetra::test;
using TClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    constexpr double kBytesPerSecond = 921600.0 / 10.0;
    const fs::path folder = fs::current_path() / "follow-bench.journal";
    fs::remove_all(folder);
    TJournalOptions o;
    o.Folder = folder;
    o.LimitBytes = 512 * 1024;
    o.SegmentBytes = 64 * 1024;
    std::string why;
    auto journal = TJournal::Open(o, why);
    if (!journal) {
        std::fprintf(stderr, "follow_bench: %s\n", why.c_str());
        return 1;
    }
    journal->BeginSession(static_cast<std::uint64_t>(std::time(nullptr)) * 1000);
    journal->Flush();

    TTool tool(LUMETRA_RENDER_EXE, {"--journal", folder.string(), "--follow", "--text", "-"});
    if (!tool.ReadUntil([&] { return tool.Err.find("following") != std::string::npos; })) {
        std::fprintf(stderr, "follow_bench: the tool did not start: %s\n", tool.Err.c_str());
        return 1;
    }
    // The tool's output is read on a thread of its own all along, as a log file
    // or a terminal would take it.
    std::atomic<bool> over{false};
    std::string lastTail;
    TClock::time_point lastAppended, caughtUp;
    std::thread reader([&] {
        const auto done = [&] {
            return over.load() && tool.Out.size() >= lastTail.size() &&
                   tool.Out.compare(tool.Out.size() - lastTail.size(), lastTail.size(), lastTail) ==
                       0;
        };
        const auto giveUp = TClock::now() + std::chrono::duration<double>(seconds + 60);
        while (!done() && TClock::now() < giveUp)
            tool.ReadUntil(done, std::chrono::milliseconds(100));
        caughtUp = TClock::now();
    });

    std::string expected;
    std::uint64_t bytes = 0;
    int number = 0;
    const auto start = TClock::now();
    while (std::chrono::duration<double>(TClock::now() - start).count() < seconds) {
        // Whatever the line rate allows by now, a line at a time.
        const double due =
            std::chrono::duration<double>(TClock::now() - start).count() * kBytesPerSecond;
        while (static_cast<double>(bytes) < due) {
            char text[32];
            std::snprintf(text, sizeof text, "FLOOD %07d", number++);
            const auto line = EncodeText(text, 8, false);
            for (const std::uint8_t b : *line)
                journal->AppendByte(b);
            bytes += line->size();
            expected += std::string(text) + "\n";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    lastTail = expected.substr(expected.size() - 16);
    lastAppended = TClock::now();
    over = true;
    reader.join();
    const double lag = std::chrono::duration<double>(caughtUp - lastAppended).count();
    tool.Signal(SIGTERM);
    const int exit = tool.Wait();
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    journal.reset();
    const std::uint64_t dropped = TJournalFiles(folder).Begin();
    fs::remove_all(folder);

    const bool same = tool.Out == expected;
    std::printf("flood: %d lines, %llu bytes in %.1f s (921600 baud); the journal dropped its "
                "first %llu bytes meanwhile\n",
                number, static_cast<unsigned long long>(bytes), seconds,
                static_cast<unsigned long long>(dropped));
    std::printf("--follow: output %s what was printed (%zu of %zu bytes), exit %d, caught up "
                "%.3f s after the last line, processor time %.2f s (%.1f %% of the flood)\n",
                same ? "is exactly" : "DIFFERS from", tool.Out.size(), expected.size(), exit, lag,
                cpu, 100.0 * cpu / seconds);
    const bool met = same && exit == 0 && lag < 1.0;
    std::printf("goal: every line once, in order, caught up within 1 s of the last at 921600 "
                "baud: %s\n",
                met ? "met" : "not met");
    return met ? 0 : 1;
}
