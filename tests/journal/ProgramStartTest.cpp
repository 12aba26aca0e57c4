// The real program started on journal folders that used to end it or keep it
// busy: it starts, keeps running, and a SIGTERM ends it at once even while its
// loader thread is still reading a folder that takes long to read.
#include "DamageHelpers.h"
#include "journal/JournalSource.h"
#include "support/Desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lumetra::test {
namespace {

using TClock = std::chrono::steady_clock;

// Whether process `pid` has a segment of `folder` open, other than `except`.
bool HasOpenIn(pid_t pid, const fs::path& folder, const fs::path& except) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(fd.path(), linkError);
        if (!linkError && target.parent_path() == folder && target.filename() != except &&
            target.filename().string().find(".lj") != std::string::npos)
            return true;
    }
    return false;
}

struct TStart {
    const char* Name;
    std::function<void(const fs::path& journal)> Make;
    // Until when to wait before the SIGTERM: the loader reading one of the
    // folder's segments (not the one the new session writes), or else the new
    // session's segment written.
    bool WhileReading;
};

TEST(ProgramStart, DamagedJournalsNeitherEndNorHoldTheWindow) {
    const TStart starts[] = {
        {"121 zero bytes named 2^64-125",
         [](const fs::path& journal) {
             PutFile(journal / "ffffffffffffff83.lj", std::vector<std::uint8_t>(121, 0));
         },
         false},
        {"two segments near 2^64 and plausible headers",
         [](const fs::path& journal) {
             const auto headers = Repeated({0x4C, 0x4A, 0x02, 0x00, 0xFF, 0xFF}, 1 << 20);
             PutFile(journal / "fffffffffffff800.lj", headers);
             PutFile(journal / "ffffffffffffff00.lj", headers);
             PutFile(journal / SegmentFileName(0), headers);
         },
         false},
        // Zeros that take many seconds to read, but no room on disk.
        {"fifty gigabytes of sparse segments",
         [](const fs::path& journal) {
             const std::uint64_t size = kMaxSegmentSize - 4096;
             for (std::uint64_t i = 0; i < 200; ++i) {
                 const fs::path path = journal / SegmentFileName(i * size);
                 PutFile(path, {});
                 fs::resize_file(path, size);
             }
         },
         true},
    };
    for (const TStart& start : starts) {
        SCOPED_TRACE(start.Name);
        const fs::path folder =
            fs::path(LUMETRA_TEST_SCRATCH) / ("program-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        const fs::path journal = folder / "lumetra-printer.journal";
        fs::create_directories(journal);
        fs::copy_file(LUMETRA_PRINTER_EXE, folder / "lumetra-printer");
        // A limit above what the folder holds, so that no segment is dropped.
        std::ofstream(folder / "lumetra-printer.ini") << "[History]\nLimit=1000000\n";
        start.Make(journal);
        const std::uint64_t before = TJournalFiles(journal).End();
        pid_t pid = Spawn({(folder / "lumetra-printer").string()}, {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_GT(pid, 0);
        const bool ready = WaitUntil(
            [&] {
                if (start.WhileReading)
                    return HasOpenIn(pid, journal, SegmentFileName(before));
                std::error_code error;
                return fs::file_size(journal / SegmentFileName(before), error) > 0 && !error;
            },
            30000);
        EXPECT_TRUE(ready) << "the window did not come up";
        if (!start.WhileReading) {
            // The loader reads the earlier sessions once the window is up: a
            // fault in it would end the program within this second.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        const auto asked = TClock::now();
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        const auto status = WaitForExit(pid, 20000);
        const double seconds = std::chrono::duration<double>(TClock::now() - asked).count();
        if (!status) {
            ::kill(pid, SIGKILL);
            WaitForExit(pid, 10000);
            ADD_FAILURE() << "the program did not end";
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
                << (WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status))
                                         : "exit status " + std::to_string(WEXITSTATUS(*status)));
            // One second, and room for a loaded machine under the sanitizers.
            EXPECT_LT(seconds, 4.0);
        }
        fs::remove_all(folder);
    }
}

} // namespace
} // namespace lumetra::test
