// The journal's files: what is written comes back in order, damage costs only
// the damaged block, old segments go past the limit, one writer per folder.
#include "journal/Journal.h"
#include "HistoryFixture.h"
#include "journal/JournalFile.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lumetra::test {
namespace {

struct TRead {
    std::vector<TRecordKind> Kinds;
    std::vector<std::uint8_t> Bytes;
};

TRead ReadAll(TJournalSource& source, std::uint64_t from = 0) {
    TRead read;
    TBlock block;
    while (source.ReadBlock(from, block)) {
        if (block.Kind != TRecordKind::Time) // the clock's, checked by the times' tests
            read.Kinds.push_back(block.Kind);
        if (block.Kind == TRecordKind::Bytes)
            read.Bytes.insert(read.Bytes.end(), block.Payload.begin(), block.Payload.end());
        from = block.Next;
    }
    return read;
}

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

std::unique_ptr<TJournal> OpenJournal(const TJournalOptions& o) {
    std::string why;
    auto j = TJournal::Open(o, why);
    EXPECT_TRUE(j) << why;
    return j;
}

TEST(Journal, RecordsComeBackInOrderFromMemoryAndFromTheFiles) {
    TJournalOptions o;
    o.Folder = Scratch("order");
    o.FlushMs = 100000; // nothing reaches the disk unless asked
    auto journal = OpenJournal(o);
    const auto bytes = Pattern(200000, 1); // several blocks
    journal->BeginSession(42);
    for (std::size_t i = 0; i < 1000; ++i)
        journal->AppendByte(bytes[i]);
    journal->AppendAdvance();
    journal->AppendClear();
    for (std::size_t i = 1000; i < bytes.size(); ++i)
        journal->AppendByte(bytes[i]);
    // The bytes after the clear come in blocks of at most kTimeSpacing (a Time
    // record falls between them); the bytes and records since the last Time
    // record (1000 bytes, three headers) count towards the first.
    std::vector<TRecordKind> kinds = {TRecordKind::Session, TRecordKind::Bytes,
                                      TRecordKind::Advance, TRecordKind::Clear};
    kinds.resize(kinds.size() + (bytes.size() - 1000 + 1030 + kTimeSpacing - 1) / kTimeSpacing,
                 TRecordKind::Bytes);
    // Before anything is written, the journal answers from memory.
    auto read = ReadAll(*journal);
    EXPECT_EQ(read.Kinds, kinds);
    EXPECT_EQ(read.Bytes, bytes);
    journal->Flush();
    read = ReadAll(*journal);
    EXPECT_EQ(read.Kinds, kinds);
    EXPECT_EQ(read.Bytes, bytes);
    // A reader of the folder alone sees the same, and the files hold little more
    // than the bytes themselves.
    TJournalFiles files(o.Folder);
    read = ReadAll(files);
    EXPECT_EQ(read.Kinds, kinds);
    EXPECT_EQ(read.Bytes, bytes);
    EXPECT_LE(static_cast<double>(files.End() - files.Begin()),
              1.01 * static_cast<double>(bytes.size()));
}

TEST(Journal, WritesReachTheFilesWithinASecondWithoutBeingAsked) {
    TJournalOptions o;
    o.Folder = Scratch("timely");
    auto journal = OpenJournal(o);
    journal->BeginSession(1);
    // Each byte comes once the one before is in the files, when the writer has
    // nothing left and sleeps: a byte must wake it.
    std::vector<std::uint8_t> sent;
    for (const std::uint8_t b : {'X', 'Y', 'Z'}) {
        journal->AppendByte(b);
        sent.push_back(b);
        // A process killed now would find this on disk within a flush period;
        // wait for the condition rather than for a fixed time.
        bool written = false;
        for (int i = 0; i < 1000 && !written; ++i) {
            TJournalFiles files(o.Folder);
            written = ReadAll(files).Bytes == sent;
            if (!written)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(written) << "byte " << sent.size() << " never reached the files";
    }
}

// Damage to a file: a torn last block, bytes flipped in the middle of a segment.
TEST(Journal, DamageCostsOnlyTheDamagedBlock) {
    const struct {
        const char* Name;
        bool Tear; // cut the last block short, else flip a byte in the middle
    } cases[] = {{"torn tail", true}, {"corrupt block", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TJournalOptions o;
        o.Folder = Scratch(std::string("damage-") + (c.Tear ? "tear" : "flip"));
        o.FlushMs = 100000;
        const auto first = Pattern(1000, 2), second = Pattern(1000, 3), third = Pattern(1000, 4);
        {
            auto journal = OpenJournal(o);
            journal->BeginSession(1);
            for (auto b : first)
                journal->AppendByte(b);
            journal->AppendAdvance();
            for (auto b : second)
                journal->AppendByte(b);
            journal->AppendAdvance();
            for (auto b : third)
                journal->AppendByte(b);
        }
        const TJournalFiles before(o.Folder);
        ASSERT_EQ(before.Segments().size(), 1u);
        const auto path = o.Folder / SegmentFileName(before.Segments()[0].Base);
        const auto size = std::filesystem::file_size(path);
        std::vector<std::uint8_t> expected;
        if (c.Tear) {
            std::filesystem::resize_file(path, size - 100);
            expected.insert(expected.end(), first.begin(), first.end());
            expected.insert(expected.end(), second.begin(), second.end());
        } else {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(kBlockHeaderSize + 8 + kBlockHeaderSize + 1000 +
                                                kBlockHeaderSize + 500));
            f.put('\x55');
            expected.insert(expected.end(), first.begin(), first.end());
            expected.insert(expected.end(), third.begin(), third.end());
        }
        // The next session starts after the damage; everything intact reads back.
        auto journal = OpenJournal(o);
        journal->BeginSession(2);
        for (auto b : Pattern(10, 5))
            journal->AppendByte(b);
        journal->Flush();
        const auto after = Pattern(10, 5);
        expected.insert(expected.end(), after.begin(), after.end());
        EXPECT_EQ(ReadAll(*journal).Bytes, expected);
        TJournalFiles files(o.Folder);
        EXPECT_EQ(ReadAll(files).Bytes, expected);
    }
}

// Odd things in the folder: they are passed over and the rest reads back.
TEST(Journal, OddFilesInTheFolderArePassedOver) {
    TJournalOptions o;
    o.Folder = Scratch("odd");
    o.FlushMs = 100000;
    const auto bytes = Pattern(5000, 10);
    {
        auto journal = OpenJournal(o);
        journal->BeginSession(1);
        for (auto b : bytes)
            journal->AppendByte(b);
    }
    const auto segment = TJournalFiles(o.Folder).Segments().at(0);
    // A folder with a segment's name, a foreign file, an empty segment, garbage.
    std::filesystem::create_directories(o.Folder / SegmentFileName(1u << 30));
    std::ofstream(o.Folder / "notes.txt") << "not a segment";
    std::ofstream(o.Folder / SegmentFileName(segment.Base + segment.Size + 100));
    std::ofstream(o.Folder / SegmentFileName(segment.Base + segment.Size + 200)) << "LJ garbage";
    TJournalFiles files(o.Folder);
    EXPECT_EQ(ReadAll(files).Bytes, bytes);
    // A new session goes after all of it, and everything intact still reads back.
    auto journal = OpenJournal(o);
    journal->BeginSession(2);
    journal->AppendByte('!');
    journal->Flush();
    auto expected = bytes;
    expected.push_back('!');
    EXPECT_EQ(ReadAll(*journal).Bytes, expected);
}

TEST(Journal, OldestSegmentsGoPastTheLimit) {
    TJournalOptions o;
    o.Folder = Scratch("rotation");
    o.LimitBytes = 256 * 1024;
    o.SegmentBytes = 64 * 1024;
    o.FlushMs = 100000;
    auto journal = OpenJournal(o);
    journal->BeginSession(1);
    const auto bytes = Pattern(1 << 20, 6);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        journal->AppendByte(bytes[i]);
        if (i % 50000 == 0)
            journal->Flush();
    }
    journal->Flush();
    TJournalFiles files(o.Folder);
    std::uint64_t total = 0;
    for (const auto& s : files.Segments())
        total += s.Size;
    EXPECT_LE(total, o.LimitBytes);
    EXPECT_GE(total, o.LimitBytes - o.SegmentBytes - 2 * (kBlockHeaderSize + kMaxPayload));
    EXPECT_EQ(journal->Begin(), files.Begin());
    // What is kept is the newest part, whole blocks, in order.
    const auto read = ReadAll(files);
    ASSERT_FALSE(read.Bytes.empty());
    EXPECT_TRUE(std::equal(read.Bytes.begin(), read.Bytes.end(),
                           bytes.end() - static_cast<std::ptrdiff_t>(read.Bytes.size())));
}

// A segment whose name is near the top of the range that readers take: what
// comes after it is written while its names stay in that range, and the journal
// stops (with a notice) where the next segment's name would not.
TEST(Journal, PastThePositionsReadersTakeTheJournalStops) {
    TJournalOptions o;
    o.Folder = Scratch("top");
    o.FlushMs = 100000;
    o.SegmentBytes = 64 * 1024;
    std::vector<std::uint8_t> session(kBlockHeaderSize + 8, 0);
    SealBlock(session.data(), TRecordKind::Session, 8);
    const std::uint64_t base = kSegmentBaseLimit - 1000;
    std::ofstream(o.Folder / SegmentFileName(base), std::ios::binary)
        .write(reinterpret_cast<const char*>(session.data()),
               static_cast<std::streamsize>(session.size()));
    auto journal = OpenJournal(o);
    ASSERT_TRUE(journal);
    journal->BeginSession(1);
    const auto bytes = Pattern(200000, 12);
    for (std::size_t i = 0; i < bytes.size() && !journal->Failed(); ++i) {
        journal->AppendByte(bytes[i]);
        if (i % 10000 == 0)
            journal->Flush();
    }
    journal->Flush();
    EXPECT_NE(journal->Failure().find("past the positions a journal uses"), std::string::npos);
    // What was written reads back, in order.
    TJournalFiles files(o.Folder);
    const auto read = ReadAll(files);
    ASSERT_GT(read.Bytes.size(), 10000u);
    EXPECT_TRUE(std::equal(read.Bytes.begin(), read.Bytes.end(), bytes.begin()));
}

TEST(Journal, ASecondInstanceOnTheSameFolderKeepsNoJournal) {
    TJournalOptions o;
    o.Folder = Scratch("two");
    auto first = OpenJournal(o);
    std::string why;
    EXPECT_FALSE(TJournal::Open(o, why));
    EXPECT_NE(why.find("another instance"), std::string::npos) << why;
    const TGlyphSheet glyphs;
    THistory second(o, glyphs);
    EXPECT_FALSE(second.Recording());
    EXPECT_NE(second.TakeNotice().find("another instance"), std::string::npos);
    second.Byte('A'); // nothing happens, nothing breaks
    EXPECT_EQ(second.Rows(), 0);
    first.reset();
    EXPECT_TRUE(TJournal::Open(o, why)); // the lock goes with its holder
}

// Where the settings file's folder has letters of any script, so has the
// journal's: every file in it opens by its full name.
TEST(Journal, AFolderNamedInAnyScriptKeepsItsJournal) {
    TJournalOptions o;
    o.Folder = Scratch("script") / std::filesystem::path(u8"Ärger-журнал-日誌.journal");
    o.FlushMs = 100000;
    const auto bytes = Pattern(3000, 11);
    {
        auto journal = OpenJournal(o);
        ASSERT_TRUE(journal);
        journal->BeginSession(1);
        for (auto b : bytes)
            journal->AppendByte(b);
    }
    TJournalFiles files(o.Folder);
    EXPECT_EQ(ReadAll(files).Bytes, bytes);
    std::string why;
    auto again = TJournal::Open(o, why);
    ASSERT_TRUE(again) << why;
    std::string second;
    EXPECT_FALSE(TJournal::Open(o, second));
    EXPECT_NE(second.find("another instance"), std::string::npos) << second;
}

// The journal leaves the last of its disk to the settings file beside it: a
// write that would take the disk under the reserve stops the journal with one
// notice, and what was written before stays readable. Without a reserve, or
// where the system cannot say what is free, it writes on.
TEST(Journal, TheLastOfTheDiskIsKeptForTheSettings) {
    namespace fs = std::filesystem;
    constexpr std::uint64_t kReserve = 64 * 1024;
    constexpr std::uint64_t kDisk = kReserve + 100 * 1024; // what a small disk holds
    // A disk of kDisk bytes that holds the folder's files and nothing else.
    const auto used = [](const fs::path& folder) {
        std::uint64_t bytes = 0;
        std::error_code ignored;
        for (const auto& e : fs::directory_iterator(folder, ignored))
            if (e.is_regular_file(ignored))
                bytes += e.file_size(ignored);
        return bytes;
    };
    const struct {
        const char* Name;
        std::uint64_t Reserve;
        // The disk's count of free bytes, for the folder; null: the system's own.
        std::function<std::optional<std::uint64_t>(const fs::path&)> Free;
        bool Stops;
    } cases[] = {
        {"a small disk filling up", kReserve,
         [&](const fs::path& folder) -> std::optional<std::uint64_t> {
             return kDisk - std::min(kDisk, used(folder));
         },
         true},
        {"the real disk, with a reserve larger than any disk", UINT64_MAX / 2, nullptr, true},
        {"no reserve on a full disk", 0,
         [](const fs::path&) -> std::optional<std::uint64_t> { return 0; }, false},
        {"a disk that does not say what is free", kReserve,
         [](const fs::path&) -> std::optional<std::uint64_t> { return std::nullopt; }, false},
    };
    const TGlyphSheet glyphs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TJournalOptions o;
        o.Folder = Scratch(std::string("reserve-") + c.Name) / "lumetra-printer.journal";
        o.FlushMs = 100000;
        o.ReserveBytes = c.Reserve;
        if (c.Free)
            o.FreeBytes = [free = c.Free, folder = o.Folder] { return free(folder); };
        THistory history(o, glyphs);
        ASSERT_TRUE(history.Recording());
        const auto bytes = Pattern(300 * 1024, 23);
        std::string notices;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            history.Byte(bytes[i]);
            if (i % 4096 == 4095) {
                history.Journal()->Flush();
                history.Poll();
                notices += history.TakeNotice();
            }
        }
        history.Journal()->Flush();
        history.Poll();
        notices += history.TakeNotice();
        EXPECT_EQ(history.Recording(), !c.Stops);
        TJournalFiles files(o.Folder);
        const auto read = ReadAll(files).Bytes;
        if (c.Stops) {
            EXPECT_EQ(notices.find("History stopped: cannot write " + PathText(o.Folder) +
                                   ": the disk is full (its last "),
                      0u)
                << notices;
            EXPECT_NE(notices.find(" are kept for the settings)"), std::string::npos) << notices;
            EXPECT_LT(read.size(), bytes.size());
            EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin()));
        } else {
            EXPECT_EQ(notices, "");
            EXPECT_EQ(read, bytes);
        }
        if (c.Free && c.Stops) {
            EXPECT_NE(notices.find("its last 64 KB"), std::string::npos) << notices;
            EXPECT_LE(used(o.Folder), kDisk - kReserve);
            EXPECT_GT(read.size(), 50u * 1024) << "stopped long before the reserve";
        }
        if (!c.Free) {
            EXPECT_TRUE(read.empty()); // not a byte of it written
        }
    }
}

} // namespace
} // namespace lumetra::test

#ifndef _WIN32
namespace lumetra::test {
namespace {

// A full disk: a 256 KiB tmpfs in a private mount namespace (root, as in CI, or
// an unprivileged user where user namespaces are allowed). The test runs itself
// again inside the namespace with the mount's path in LUMETRA_FULL_DISK_DIR.
TEST(Journal, AFullDiskStopsTheJournalWithOneNoticeAndKeepsWhatWasWritten) {
    if (const char* inside = std::getenv("LUMETRA_FULL_DISK_DIR")) {
        TJournalOptions o;
        o.Folder = std::filesystem::path(inside) / "lumetra-printer.journal";
        o.FlushMs = 20;
        o.ReserveBytes = 0; // the disk's own refusal (the reserve has a test of its own)
        const TGlyphSheet glyphs;
        THistory history(o, glyphs);
        ASSERT_TRUE(history.Recording());
        const auto bytes = Pattern(4 << 20, 9);
        std::string notice;
        std::size_t sent = 0;
        for (; sent < bytes.size() && notice.empty(); ++sent) {
            history.Byte(bytes[sent]);
            if (sent % 4096 == 0) {
                history.Journal()->Flush();
                history.Poll();
                notice = history.TakeNotice();
            }
        }
        ASSERT_FALSE(notice.empty()) << "the disk never filled";
        EXPECT_NE(notice.find("History stopped"), std::string::npos) << notice;
        EXPECT_NE(notice.find("No space left"), std::string::npos) << notice;
        EXPECT_FALSE(history.Recording());
        // Printing goes on; no second notice.
        for (int i = 0; i < 100000; ++i)
            history.Byte('A');
        history.Poll();
        EXPECT_EQ(history.TakeNotice(), "");
        // What reached the disk reads back in order.
        TJournalFiles files(o.Folder);
        const auto read = ReadAll(files);
        ASSERT_GT(read.Bytes.size(), 100000u);
        EXPECT_TRUE(std::equal(read.Bytes.begin(), read.Bytes.end(), bytes.begin()));

        // A read-only medium (a second, read-only tmpfs in "ro"): no journal, and why.
        std::string why;
        o.Folder = std::filesystem::path(inside) / "ro";
        EXPECT_FALSE(TJournal::Open(o, why));
        EXPECT_NE(why.find("Read-only file system"), std::string::npos) << why;
        o.Folder = std::filesystem::path(inside) / "ro" / "lumetra-printer.journal";
        EXPECT_FALSE(TJournal::Open(o, why));
        EXPECT_NE(why.find("Read-only file system"), std::string::npos) << why;
        return;
    }
    const auto mount = Scratch("full-disk");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string script =
        "mount -t tmpfs -o size=256k tmpfs '" + mount.string() + "' && mkdir '" + mount.string() +
        "/ro' && mount -t tmpfs -o ro,size=16k tmpfs '" + mount.string() +
        "/ro' && LUMETRA_FULL_DISK_DIR='" + mount.string() + "' exec '" + self +
        "' --gtest_filter=Journal.AFullDiskStopsTheJournalWithOneNoticeAndKeepsWhatWasWritten";
    const bool root = ::geteuid() == 0;
    const std::string command =
        std::string("unshare ") + (root ? "-m" : "-r -m") + " sh -c \"" + script + "\"";
    if (!root && std::system("unshare -r -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "no user namespaces for an unprivileged user here";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// kill -9 in the middle of a stream: what the writer had more than a second
// before the kill is in the files, in order; the next session goes on after it.
TEST(Journal, AKilledWriterLosesAtMostTheLastSecond) {
    const auto folder = Scratch("killed");
    auto pattern = [](std::uint64_t i) {
        return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    };
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        TJournalOptions o;
        o.Folder = folder;
        std::string why;
        auto journal = TJournal::Open(o, why);
        if (!journal)
            ::_exit(3);
        journal->BeginSession(1);
        for (std::uint64_t i = 0;; ++i) {
            journal->AppendByte(pattern(i));
            if (i % 1000 == 999) {
                const std::uint64_t done = i + 1;
                if (::write(report[1], &done, sizeof done) != sizeof done)
                    ::_exit(4);
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // about 1 MB/s
            }
        }
    }
    ::close(report[1]);
    using TClock = std::chrono::steady_clock;
    std::vector<std::pair<TClock::time_point, std::uint64_t>> reports;
    const auto start = TClock::now();
    std::uint64_t done = 0;
    while (TClock::now() - start < std::chrono::milliseconds(2500) &&
           ::read(report[0], &done, sizeof done) == sizeof done)
        reports.push_back({TClock::now(), done});
    ::kill(child, SIGKILL);
    const auto killed = TClock::now();
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(report[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(reports.empty());
    std::uint64_t secondBefore = 0;
    for (const auto& [when, count] : reports)
        if (killed - when >= std::chrono::seconds(1))
            secondBefore = count;

    TJournalFiles files(folder);
    const auto read = ReadAll(files);
    EXPECT_GE(read.Bytes.size(), secondBefore);
    EXPECT_LE(read.Bytes.size(), reports.back().second + 1000);
    for (std::size_t i = 0; i < read.Bytes.size(); ++i)
        if (read.Bytes[i] != pattern(i)) {
            ADD_FAILURE() << "byte " << i << " differs";
            break;
        }
    // The next start finds the folder unlocked and carries on after the old end.
    TJournalOptions o;
    o.Folder = folder;
    auto next = OpenJournal(o);
    ASSERT_TRUE(next);
    next->BeginSession(2);
    next->AppendByte('Z');
    next->Flush();
    auto all = ReadAll(*next).Bytes;
    ASSERT_EQ(all.size(), read.Bytes.size() + 1);
    EXPECT_EQ(all.back(), 'Z');
}

// The lock under a running window: its file removed or replaced, the folder
// removed or moved away and made again. Two windows never write one folder:
// either the second keeps no journal, or the first stops its own and says why.
TEST(Journal, TwoWindowsNeverWriteOneFolderWhateverBecomesOfTheLock) {
    namespace fs = std::filesystem;
    const struct {
        const char* Name;
        void (*Damage)(const fs::path& folder);
        bool SecondRecords;
    } cases[] = {
        {"the lock file removed", [](const fs::path& folder) { fs::remove(folder / "lock"); },
         false},
        {"the lock file replaced",
         [](const fs::path& folder) {
             fs::remove(folder / "lock");
             std::ofstream(folder / "lock") << "mine";
         },
         false},
        {"the folder removed and made again",
         [](const fs::path& folder) {
             fs::remove_all(folder);
             fs::create_directories(folder);
         },
         true},
        {"the folder moved away and made again",
         [](const fs::path& folder) {
             fs::rename(folder, folder.string() + ".old");
             fs::create_directories(folder);
         },
         true},
    };
    const TGlyphSheet glyphs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TJournalOptions o;
        o.Folder = Scratch(std::string("two-windows-") + c.Name) / "lumetra-printer.journal";
        THistory first(o, glyphs);
        ASSERT_TRUE(first.Recording());
        first.Byte('A');
        first.Journal()->Flush();
        c.Damage(o.Folder);
        THistory second(o, glyphs);
        EXPECT_EQ(second.Recording(), c.SecondRecords);
        const std::string secondNotice = second.TakeNotice();
        // Both go on printing.
        for (int i = 0; i < 100; ++i) {
            first.Byte('1');
            second.Byte('2');
        }
        first.Journal()->Flush();
        if (second.Journal())
            second.Journal()->Flush();
        first.Poll();
        const std::string firstNotice = first.TakeNotice();
        TJournalFiles files(o.Folder);
        const auto bytes = ReadAll(files).Bytes;
        if (c.SecondRecords) {
            EXPECT_NE(firstNotice.find("History stopped"), std::string::npos) << firstNotice;
            EXPECT_NE(firstNotice.find("removed or replaced"), std::string::npos) << firstNotice;
            EXPECT_FALSE(first.Recording());
            EXPECT_EQ(bytes, std::vector<std::uint8_t>(100, '2'));
        } else {
            EXPECT_NE(secondNotice.find("another instance"), std::string::npos) << secondNotice;
            EXPECT_EQ(firstNotice, "");
            EXPECT_TRUE(first.Recording());
            std::vector<std::uint8_t> expected(101, '1');
            expected[0] = 'A';
            EXPECT_EQ(bytes, expected);
        }
    }
}

// A link in the journal's folder, to a file outside it or to nothing there, is
// never written through and nothing is made outside: named as this session's
// first segment or among the segments it is passed over (the session starts
// past it), as a later segment of this session it stops the journal with a
// notice, as the lock it keeps the history off.
TEST(Journal, ALinkInTheFolderLeadsNoWriteOutOfIt) {
    namespace fs = std::filesystem;
    enum class TWhere { FirstSegment, AmongSegments, LaterSegment, Lock };
    const struct {
        const char* Name;
        TWhere Where;
        bool Dangling; // to a name outside that nothing has
    } cases[] = {
        {"the first segment, to a file outside", TWhere::FirstSegment, false},
        {"the first segment, to nothing outside", TWhere::FirstSegment, true},
        {"among the segments, to a segment outside", TWhere::AmongSegments, false},
        {"a later segment, to a file outside", TWhere::LaterSegment, false},
        {"a later segment, to nothing outside", TWhere::LaterSegment, true},
        {"the lock, to a file outside", TWhere::Lock, false},
        {"the lock, to nothing outside", TWhere::Lock, true},
    };
    const TGlyphSheet glyphs;
    const auto earlier = Pattern(3000, 20);
    const auto later = Pattern(200000, 21); // several segments
    const auto options = [](const fs::path& folder) {
        TJournalOptions o;
        o.Folder = folder;
        o.FlushMs = 100000;
        o.SegmentBytes = 64 * 1024;
        o.Clock = [] { return std::uint64_t{1'700'000'000'000}; }; // the same blocks every run
        return o;
    };
    // A session as the window prints it; what it said and showed.
    struct TRun {
        bool Recording = false;
        std::string Notices;
        std::vector<std::uint8_t> Shown;
    };
    const auto print = [&](const fs::path& folder, const std::vector<std::uint8_t>& bytes) {
        TRun run;
        THistory history(options(folder), glyphs);
        run.Recording = history.Recording();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            history.Byte(bytes[i]);
            if (i % 20000 == 19999 && history.Journal())
                history.Journal()->Flush();
        }
        if (history.Journal())
            history.Journal()->Flush();
        history.WaitLoaded();
        for (int i = 0; i < 2; ++i) {
            history.Poll();
            run.Notices += history.TakeNotice();
        }
        if (history.Source())
            run.Shown = ReadAll(*history.Source()).Bytes;
        return run;
    };
    const auto names = [](const fs::path& dir) {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(dir))
            found.insert(e.path().filename().string());
        return found;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path root = Scratch(std::string("links-") + c.Name);
        const fs::path folder = root / "lumetra-printer.journal";
        const fs::path outside = root / "outside";
        fs::create_directories(outside);
        // What lies outside: a journal segment of other bytes, the owner's only.
        const auto foreign = Pattern(1000, 22);
        print(root / "foreign.journal", foreign);
        const auto foreignSegment = TJournalFiles(root / "foreign.journal").Segments().at(0);
        fs::copy_file(root / "foreign.journal" / SegmentFileName(foreignSegment.Base),
                      outside / "target.bin");
        fs::permissions(outside / "target.bin", fs::perms::owner_read | fs::perms::owner_write);
        std::ifstream in(outside / "target.bin", std::ios::binary);
        const std::string before{std::istreambuf_iterator<char>(in), {}};
        in.close();
        // Where this session's segments start, from the same two sessions
        // printed into a folder without the link.
        print(root / "dry.journal", earlier);
        print(root / "dry.journal", later);
        const auto drySegments = TJournalFiles(root / "dry.journal").Segments();
        ASSERT_GE(drySegments.size(), 4u);

        print(folder, earlier);
        const std::uint64_t end = TJournalFiles(folder).End();
        fs::path name;
        switch (c.Where) {
        case TWhere::FirstSegment:
            name = SegmentFileName(end);
            break;
        case TWhere::AmongSegments:
            name = SegmentFileName(end / 2);
            break;
        case TWhere::LaterSegment:
            ASSERT_EQ(drySegments[1].Base, end);
            name = SegmentFileName(drySegments[2].Base);
            break;
        case TWhere::Lock:
            fs::remove(folder / "lock");
            name = "lock";
            break;
        }
        const fs::path target = outside / (c.Dangling ? "missing.bin" : "target.bin");
        fs::create_symlink(target, folder / name);

        const TRun run = print(folder, later);
        const std::string& notices = run.Notices;
        // Nothing of the outside is in the history.
        EXPECT_EQ(
            std::search(run.Shown.begin(), run.Shown.end(), foreign.begin(), foreign.begin() + 64),
            run.Shown.end());
        // The outside as it was: the file whole and alone, and the link still
        // a link to where it led.
        EXPECT_EQ(names(outside), std::set<std::string>{"target.bin"});
        in.open(outside / "target.bin", std::ios::binary);
        const std::string after{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(after == before) << "the file outside was written";
        EXPECT_EQ(fs::status(outside / "target.bin").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(names(root), (std::set<std::string>{"dry.journal", "foreign.journal",
                                                      "lumetra-printer.journal", "outside"}));
        EXPECT_TRUE(fs::is_symlink(folder / name));
        EXPECT_EQ(fs::read_symlink(folder / name), target);

        auto expected = earlier;
        TJournalFiles files(folder);
        const auto read = ReadAll(files).Bytes;
        switch (c.Where) {
        case TWhere::FirstSegment:
        case TWhere::AmongSegments:
            EXPECT_TRUE(run.Recording);
            EXPECT_NE(notices.find("History passed over 1 file"), std::string::npos) << notices;
            EXPECT_NE(notices.find(name.string() + " (a link, not followed)"), std::string::npos)
                << notices;
            expected.insert(expected.end(), later.begin(), later.end());
            EXPECT_EQ(read, expected);
            break;
        case TWhere::LaterSegment:
            EXPECT_EQ(notices.find("History stopped: cannot write " + (folder / name).string() +
                                   ": a link, not followed"),
                      0u)
                << notices;
            ASSERT_GT(read.size(), earlier.size());
            EXPECT_LT(read.size(), earlier.size() + later.size());
            expected.insert(expected.end(), later.begin(),
                            later.begin() +
                                static_cast<std::ptrdiff_t>(read.size() - earlier.size()));
            EXPECT_EQ(read, expected);
            break;
        case TWhere::Lock:
            EXPECT_FALSE(run.Recording);
            EXPECT_EQ(notices,
                      "History off: " + (folder / "lock").string() + " is a link, not followed");
            EXPECT_EQ(read, expected);
            break;
        }
    }
}

// An ordinary user's folder without write permission (root writes anyway: the
// read-only mount above covers root).
TEST(Journal, AFolderWithoutWritePermissionKeepsNoJournalAndSaysWhy) {
    if (::geteuid() == 0)
        return;
    TJournalOptions o;
    o.Folder = Scratch("no-permission") / "lumetra-printer.journal";
    std::filesystem::create_directories(o.Folder);
    std::filesystem::permissions(o.Folder, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_exec);
    std::string why;
    EXPECT_FALSE(TJournal::Open(o, why));
    EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
    std::filesystem::permissions(o.Folder, std::filesystem::perms::owner_all);
}

} // namespace
} // namespace lumetra::test
#endif
