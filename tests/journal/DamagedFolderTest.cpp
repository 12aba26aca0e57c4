// Journal folders that nothing on disk breaks: every cut and every bit flip of a
// small journal, and a table of hand-made folders read by the window's start-up
// and by lumetra-render --journal (text, PNG, PDF, raw). Each read ends by
// itself, within its time and memory bounds, with what the undamaged blocks hold.
#include "DamageHelpers.h"
#include "HistoryFixture.h"
#include "printout/Records.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumetra::test {
namespace {

namespace fs = std::filesystem;

const TGlyphSheet& Glyphs() {
    static const TGlyphSheet sheet;
    return sheet;
}

// Every block of the folder, as read.
struct TSeen {
    std::uint64_t Start, Next;
    TRecordKind Kind;
    std::vector<std::uint8_t> Payload;
    friend bool operator==(const TSeen&, const TSeen&) = default;
};

std::vector<TSeen> Blocks(TJournalSource& source) {
    std::vector<TSeen> seen;
    TBlock block;
    for (std::uint64_t from = 0; source.ReadBlock(from, block); from = block.Next)
        seen.push_back({block.Start, block.Next, block.Kind, block.Payload});
    return seen;
}

// The blocks a reader should find, held in memory.
class TBlockList final : public TJournalSource {
  public:
    explicit TBlockList(std::vector<TSeen> blocks) : FBlocks(std::move(blocks)) {}
    bool ReadBlock(std::uint64_t from, TBlock& block) override {
        for (const auto& b : FBlocks)
            if (b.Start >= from) {
                block.Start = b.Start;
                block.Next = b.Next;
                block.Kind = b.Kind;
                block.Payload = b.Payload;
                return true;
            }
        return false;
    }

  private:
    std::vector<TSeen> FBlocks;
};

void ExpectSameIndex(const THistoryIndex& a, const THistoryIndex& b) {
    ASSERT_EQ(a.SheetCount(), b.SheetCount());
    ASSERT_EQ(a.LineCount(), b.LineCount());
    EXPECT_EQ(a.Rows(), b.Rows());
    for (std::size_t i = 0; i < a.LineCount(); ++i) {
        ASSERT_EQ(a.Line(i).Resume, b.Line(i).Resume) << "line " << i;
        ASSERT_EQ(a.Line(i).Scroll, b.Line(i).Scroll) << "line " << i;
        ASSERT_EQ(a.Line(i).State, b.Line(i).State) << "line " << i;
    }
}

// A small journal of three sessions over several segments, every block sealed
// on its own, and checkpoints where segments begin.
void WriteSmallJournal(const fs::path& folder) {
    TJournalOptions o;
    o.Folder = folder;
    o.FlushMs = 100000;
    o.SegmentBytes = 160;
    for (int session = 0; session < 3; ++session) {
        THistory history(o, Glyphs());
        for (int line = 0; line < 5; ++line) {
            for (const std::uint8_t b : {std::uint8_t{27}, std::uint8_t{0xF7}, std::uint8_t{'A'},
                                         static_cast<std::uint8_t>('0' + line), std::uint8_t{10}})
                history.Byte(b);
            if (line == 2)
                history.Advance();
            if (line == 3 && session == 1)
                history.Clear();
            history.Journal()->Flush();
        }
    }
}

// Reading the damaged folder gives exactly `expected`, and the index, the sheets'
// bytes and text are those of `expected` alone.
void ExpectReads(const fs::path& folder, const std::vector<TSeen>& expected) {
    TJournalFiles files(folder);
    ASSERT_EQ(Blocks(files), expected);
    TBlockList list(expected);
    const THistoryIndex index = THistoryIndex::Build(files, 0);
    const THistoryIndex reference = THistoryIndex::Build(list, 0);
    ExpectSameIndex(index, reference);
    for (std::size_t k = 0; k < index.SheetCount(); ++k)
        ASSERT_EQ(SheetBytes(index, files, k), SheetBytes(reference, list, k)) << "sheet " << k;
}

TEST(DamagedJournal, EveryCutAndEveryBitFlipCostsOnlyTheBlocksItTouches) {
    const fs::path folder = Scratch("sweep");
    WriteSmallJournal(folder);
    std::vector<std::pair<fs::path, std::uint64_t>> segments;
    std::vector<TSeen> blocks;
    {
        TJournalFiles clean(folder);
        ASSERT_GE(clean.Segments().size(), 3u);
        for (const auto& s : clean.Segments())
            segments.push_back({folder / SegmentFileName(s.Base), s.Base});
        blocks = Blocks(clean);
        ASSERT_GE(blocks.size(), 20u);
    }
    for (const auto& [path, base] : segments) {
        const std::vector<std::uint8_t> original = FileBytes(path);
        const std::uint64_t end = base + original.size();
        const auto without = [&](auto damaged) {
            std::vector<TSeen> kept;
            for (const auto& b : blocks)
                if (b.Start < base || b.Start >= end || !damaged(b))
                    kept.push_back(b);
            return kept;
        };
        for (std::size_t cut = 0; cut < original.size(); ++cut) {
            SCOPED_TRACE(path.filename().string() + " cut at " + std::to_string(cut));
            PutFile(path, {original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut)});
            ExpectReads(folder, without([&](const TSeen& b) { return b.Next > base + cut; }));
            if (HasFatalFailure())
                return;
        }
        for (std::size_t at = 0; at < original.size(); ++at) {
            SCOPED_TRACE(path.filename().string() + " bit flipped at " + std::to_string(at));
            auto flipped = original;
            flipped[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
            PutFile(path, flipped);
            ExpectReads(folder, without([&](const TSeen& b) {
                            return b.Start <= base + at && base + at < b.Next;
                        }));
            if (HasFatalFailure())
                return;
        }
        PutFile(path, original);
    }
}

// --- Hand-made folders ---------------------------------------------------

using TClock = std::chrono::steady_clock;

// A process run to its end (or killed at its time limit), with its peak memory.
struct TRun {
    int Status = -1; // exit code; -1 when it did not end by itself
    long MaxRssKb = 0;
    double Seconds = 0;
};

TRun RunTimed(const std::vector<std::string>& argv, double limitSeconds) {
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    TRun run;
    const auto start = TClock::now();
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    for (;;) {
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
            run.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
            run.MaxRssKb = usage.ru_maxrss;
            run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return run;
        }
        if (TClock::now() - start > std::chrono::duration<double>(limitSeconds)) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            run.Seconds = limitSeconds;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::uint64_t FolderBytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file(ec) && e.file_size(ec) <= kMaxSegmentSize)
            total += e.file_size(ec);
    return total;
}

// Generous for a loaded CI machine under the sanitizers; a reader that loops,
// or reads the whole of a 64 GiB sparse file, takes far longer.
double TimeLimit(const fs::path& folder) {
    return 20.0 + 1.0 * static_cast<double>(FolderBytes(folder)) / (1 << 20);
}
// Far below the gigabytes that an allocation sized by a field on disk asks for.
constexpr long kMemoryLimitKb = 768 * 1024;

// What one output of lumetra-render --journal was: its exit code and its bytes
// (the text of a PDF).
struct TRendered {
    int Status = -1;
    std::vector<std::uint8_t> Output;
    friend bool operator==(const TRendered&, const TRendered&) = default;
};

#ifdef LUMETRA_RENDER_EXE
const char* const kRenderModes[] = {"text", "raw", "png", "pdf"};

TRendered Render(const fs::path& folder, const std::string& mode, const fs::path& outDir) {
    fs::create_directories(outDir);
    const fs::path out = outDir / ("out-" + mode + (mode == "png" || mode == "pdf" ? ".png" : ""));
    const fs::path pdf = outDir / "out.pdf";
    fs::remove(out);
    fs::remove(pdf);
    std::vector<std::string> argv = {LUMETRA_RENDER_EXE};
    if (mode == "text" || mode == "raw")
        argv.push_back("--" + mode);
    if (mode == "pdf")
        argv.insert(argv.end(), {"--pdf", pdf.string()});
    argv.insert(argv.end(), {"--journal", folder.string(), out.string()});
    const TRun run = RunTimed(argv, TimeLimit(folder));
    EXPECT_NE(run.Status, -1) << mode << " did not end within " << TimeLimit(folder) << " s";
    EXPECT_LE(run.MaxRssKb, kMemoryLimitKb) << mode;
    TRendered rendered{run.Status, {}};
    if (run.Status != 0)
        return rendered;
    if (mode == "pdf") {
        // The text layer of the pages: the file itself holds its creation time.
        const fs::path text = outDir / "pdf.txt";
        EXPECT_EQ(
            RunTimed({"/usr/bin/pdftotext", "-layout", pdf.string(), text.string()}, 60).Status, 0);
        rendered.Output = FileBytes(text);
        Append(rendered.Output, FileBytes(out));
    } else {
        rendered.Output = FileBytes(out);
    }
    return rendered;
}
#endif

// What the window's start-up makes of the folder: its history opened, earlier
// sessions loaded on the loader thread while Poll is called as the window's
// timer does, then every row of the history drawn.
struct TStartUp {
    std::int64_t Rows = 0;
    std::vector<TPixel> Pixels;
    std::vector<std::string> Texts;
    std::string Notice;
};

TStartUp StartUp(const fs::path& folder, bool liveByte) {
    TJournalOptions o;
    o.Folder = folder;
    const auto start = TClock::now();
    TStartUp result;
    {
        THistory history(o, Glyphs());
        if (liveByte)
            history.Byte('A');
        while (history.Loading() &&
               TClock::now() - start < std::chrono::duration<double>(TimeLimit(folder))) {
            history.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(history.Loading()) << "the earlier sessions did not load";
        history.WaitLoaded();
        history.Poll();
        result.Notice = history.TakeNotice();
        result.Rows = history.Rows();
        // Drawn as the view draws it, a window's height at a time.
        const std::int64_t rows = std::min<std::int64_t>(result.Rows, 200000);
        result.Pixels.resize(static_cast<std::size_t>(rows) * kPaperWidth);
        for (std::int64_t row = 0; row < rows; row += kPaperHeight)
            history.Render(row, static_cast<int>(std::min<std::int64_t>(kPaperHeight, rows - row)),
                           result.Pixels.data() + row * kPaperWidth);
        const THistoryIndex& index = history.Index();
        for (std::size_t k = 0; k + 1 < index.SheetCount(); ++k)
            result.Texts.push_back(SheetText(index, *history.Source(), k));
    }
    EXPECT_LE(std::chrono::duration<double>(TClock::now() - start).count(), TimeLimit(folder));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LE(usage.ru_maxrss, kMemoryLimitKb);
    return result;
}

// The damaged folder, and the folder of only its undamaged blocks beside it.
struct TFolders {
    fs::path Damaged, Reference, Scratch;
};

// A journal the program writes: a few sessions over several segments.
void WriteGood(const fs::path& folder, std::uint32_t seed) {
    TJournalOptions o;
    o.Folder = folder;
    o.FlushMs = 100000;
    o.SegmentBytes = 4096;
    TLive live(Glyphs(), o);
    for (const auto& e : RandomEvents(seed, 6000, true))
        live.Apply(e);
}

void CopySegments(const fs::path& from, const fs::path& to) {
    for (const auto& e : fs::directory_iterator(from))
        if (SegmentBase(e.path().filename()) && e.is_regular_file())
            fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
}

// The segments of a good journal written elsewhere, oldest first.
std::vector<std::vector<std::uint8_t>> GoodSegments(const TFolders& f, std::uint32_t seed) {
    const fs::path elsewhere = f.Scratch / ("good-" + std::to_string(seed));
    fs::remove_all(elsewhere);
    WriteGood(elsewhere, seed);
    std::vector<std::vector<std::uint8_t>> segments;
    TJournalFiles files(elsewhere);
    for (const auto& s : files.Segments())
        segments.push_back(FileBytes(elsewhere / SegmentFileName(s.Base)));
    return segments;
}

std::uint64_t EndOf(const fs::path& folder) {
    return TJournalFiles(folder).End();
}

// A good journal in both folders; what `damage` adds goes to the damaged one.
template <typename F> auto WithGood(F damage) {
    return [damage](const TFolders& f) {
        WriteGood(f.Damaged, 7);
        CopySegments(f.Damaged, f.Reference);
        damage(f, EndOf(f.Damaged));
    };
}

std::vector<std::uint8_t> Checkpoint(std::uint32_t state, std::uint32_t scroll,
                                     std::uint32_t stripTop, std::uint8_t flags, std::uint64_t ms) {
    std::vector<std::uint8_t> p;
    for (const std::uint32_t v : {state, scroll, stripTop})
        for (int i = 0; i < 4; ++i)
            p.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    p.push_back(flags);
    for (int i = 0; i < 8; ++i)
        p.push_back(static_cast<std::uint8_t>(ms >> (8 * i)));
    return p;
}

// A segment that opens with a checkpoint and then prints (as after dropped
// segments), and the same without the checkpoint.
void CheckpointCase(const TFolders& f, const std::vector<std::uint8_t>& checkpoint,
                    bool plausible) {
    std::vector<std::uint8_t> rest;
    Append(rest, Sealed(TRecordKind::Bytes, Lines(30)));
    Append(rest, Sealed(TRecordKind::Advance, {}));
    Append(rest, Sealed(TRecordKind::Bytes, Lines(12)));
    std::vector<std::uint8_t> with = Sealed(TRecordKind::Checkpoint, checkpoint);
    Append(with, rest);
    PutFile(f.Damaged / SegmentFileName(0x1000), with);
    // One a paper can have is read; the reference has it too. One no paper can
    // have is damage: the reference lacks it.
    PutFile(f.Reference / SegmentFileName(0x1000), plausible ? with : rest);
}

struct TCase {
    std::string Name;
    std::function<void(const TFolders&)> Make;
    bool Notice = false; // the start-up says it passed files over
    // A byte printed at start-up. Left out where the journal stops on its own
    // thread at start-up: whether the byte came before the stop is a race.
    bool LiveByte = true;
};

std::vector<TCase> Cases() {
    std::vector<TCase> cases = {
        {"a journal as written", WithGood([](const TFolders&, std::uint64_t) {})},
        {"121 zero bytes named 2^64-125", WithGood([](const TFolders& f, std::uint64_t) {
             PutFile(f.Damaged / "ffffffffffffff83.lj", std::vector<std::uint8_t>(121, 0));
         })},
        {"a copy of a segment named 2^48", WithGood([](const TFolders& f, std::uint64_t) {
             PutFile(f.Damaged / "0001000000000000.lj", GoodSegments(f, 8).at(0));
         })},
        {"a copy of a segment named 2^47", WithGood([](const TFolders& f, std::uint64_t) {
             PutFile(f.Damaged / "0000800000000000.lj", GoodSegments(f, 8).at(0));
         })},
        {"a copy of a segment named 2^64-1", WithGood([](const TFolders& f, std::uint64_t) {
             PutFile(f.Damaged / "ffffffffffffffff.lj", GoodSegments(f, 8).at(0));
         })},
        {"two segments near 2^64 whose positions wrap",
         WithGood([](const TFolders& f, std::uint64_t) {
             const auto good = GoodSegments(f, 8);
             PutFile(f.Damaged / "fffffffffffff800.lj", good.at(0));
             PutFile(f.Damaged / "ffffffffffffff00.lj", good.at(1));
         })},
        {"names that are not 16 lower-case hex digits",
         WithGood([](const TFolders& f, std::uint64_t end) {
             const auto good = GoodSegments(f, 8);
             const std::string name = SegmentFileName(end + 100);
             std::string upper = name;
             upper[15] = 'F';
             for (const std::string& odd :
                  std::vector<std::string>{"000000000000000g.lj", "00000000000000100.lj",
                                           name.substr(1), name + ".lj", upper})
                 PutFile(f.Damaged / odd, good.at(0));
         })},
        {"a segment near the top of the range",
         [](const TFolders& f) {
             const auto good = GoodSegments(f, 8);
             for (const auto& folder : {f.Damaged, f.Reference})
                 PutFile(folder / "00007fffffff0000.lj", good.at(0));
         }},
        {"segments out of order and with gaps",
         [](const TFolders& f) {
             const auto a = GoodSegments(f, 8), b = GoodSegments(f, 9);
             // The later run's segments under lower names, with gaps between.
             for (const auto& folder : {f.Damaged, f.Reference}) {
                 std::uint64_t base = 0x100;
                 for (const auto* run : {&b, &a})
                     for (const auto& s : *run) {
                         PutFile(folder / SegmentFileName(base), s);
                         base += s.size() + 0x333;
                     }
             }
         }},
        {"overlapping segments",
         [](const TFolders& f) {
             const auto a = GoodSegments(f, 8), b = GoodSegments(f, 9);
             const std::size_t half = a.at(1).size() / 2;
             const std::uint64_t base = a.at(0).size();
             // The second segment of a starts again, half way in, as b.
             PutFile(f.Damaged / SegmentFileName(0), a.at(0));
             PutFile(f.Damaged / SegmentFileName(base), a.at(1));
             PutFile(f.Damaged / SegmentFileName(base + half), b.at(0));
             PutFile(f.Reference / SegmentFileName(0), a.at(0));
             PutFile(f.Reference / SegmentFileName(base),
                     {a.at(1).begin(), a.at(1).begin() + static_cast<std::ptrdiff_t>(half)});
             PutFile(f.Reference / SegmentFileName(base + half), b.at(0));
         }},
        {"4 MiB of plausible headers claiming 65,535 bytes",
         WithGood([](const TFolders& f, std::uint64_t end) {
             PutFile(f.Damaged / SegmentFileName(end),
                     Repeated({0x4C, 0x4A, 0x02, 0x00, 0xFF, 0xFF}, 4 << 20));
         })},
        {"plausible chained headers, then a good segment in the same file",
         [](const TFolders& f) {
             const auto good = GoodSegments(f, 8);
             const std::size_t damage = 1 << 20;
             auto file = Repeated({0x4C, 0x4A, 0x02, 0x00, 0xFE, 0xFF}, damage);
             Append(file, good.at(0));
             PutFile(f.Damaged / SegmentFileName(0), file);
             PutFile(f.Reference / SegmentFileName(damage), good.at(0));
         }},
        {"4 MiB of random bytes", WithGood([](const TFolders& f, std::uint64_t end) {
             PutFile(f.Damaged / SegmentFileName(end), RandomBytes(4 << 20, 5));
         })},
        {"random bytes before the journal and inside it",
         [](const TFolders& f) {
             const auto good = GoodSegments(f, 8);
             PutFile(f.Damaged / SegmentFileName(0), RandomBytes(100000, 6));
             auto middle =
                 *std::max_element(good.begin(), good.end(), [](const auto& x, const auto& y) {
                     return x.size() < y.size();
                 });
             const auto garbage = RandomBytes(500, 7);
             ASSERT_GT(middle.size(), 1500u);
             std::copy(garbage.begin(), garbage.end(), middle.begin() + 100);
             // Positions need not match: what is read does not depend on them.
             PutFile(f.Damaged / SegmentFileName(100000), good.at(0));
             PutFile(f.Damaged / SegmentFileName(200000), middle);
             PutFile(f.Reference / SegmentFileName(100000), good.at(0));
             // The blocks the garbage touched are gone; the rest of the segment stays.
             TJournalFiles probe(f.Damaged);
             std::vector<std::uint8_t> kept;
             TBlock block;
             for (std::uint64_t from = 200000; probe.ReadBlock(from, block); from = block.Next)
                 if (block.Start >= 200000)
                     Append(kept, Sealed(block.Kind, block.Payload));
             ASSERT_LT(kept.size(), middle.size() - garbage.size());
             PutFile(f.Reference / SegmentFileName(200000), kept);
         }},
        {"a Bytes block of 0 bytes with a valid checksum",
         [](const TFolders& f) {
             std::vector<std::uint8_t> with, without;
             for (auto* s : {&with, &without})
                 Append(*s, Sealed(TRecordKind::Session, std::vector<std::uint8_t>(8, 1)));
             Append(with, Sealed(TRecordKind::Bytes, {}));
             for (auto* s : {&with, &without})
                 Append(*s, Sealed(TRecordKind::Bytes, Lines(20)));
             PutFile(f.Damaged / SegmentFileName(0), with);
             PutFile(f.Reference / SegmentFileName(0), without);
         }},
        {"a block of 65,535 bytes, and a header claiming them past the end",
         [](const TFolders& f) {
             std::vector<std::uint8_t> file =
                 Sealed(TRecordKind::Session, {2, 0, 0, 0, 0, 0, 0, 0});
             auto big = Lines(65535 / 6);
             big.resize(kMaxPayload, 'x');
             Append(file, Sealed(TRecordKind::Bytes, big));
             PutFile(f.Reference / SegmentFileName(0), file);
             auto torn = Sealed(TRecordKind::Bytes, big);
             torn.resize(1000);
             Append(file, torn);
             PutFile(f.Damaged / SegmentFileName(0), file);
         }},
    };
    // Checkpoints with each field at its extremes: what a paper can have is
    // read, the rest is damage.
    const std::uint32_t state = TStreamState{17, false, 8}.Pack();
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Payload;
        bool Plausible;
    } checkpoints[] = {
        {"state 0", Checkpoint(0, 100, 50, 0, 1), true},
        {"state 2^32-1", Checkpoint(UINT32_MAX, 100, 50, 0, 1), false},
        {"state with a column past the limit",
         Checkpoint(TStreamState{TPrintStream::kColumnLimit + kCellWidth, false, 8}.Pack(), 100, 50,
                    0, 1),
         false},
        {"state with a column between cells",
         Checkpoint(TStreamState{5, true, 8}.Pack(), 100, 50, 0, 1), false},
        {"scroll 0", Checkpoint(state, 0, 0, 1, 1), true},
        {"scroll at the limit", Checkpoint(state, kMaxSheetScroll, kMaxSheetScroll, 1, 1), true},
        {"scroll past the limit", Checkpoint(state, kMaxSheetScroll + 1, 50, 1, 1), false},
        {"scroll 2^32-1", Checkpoint(state, UINT32_MAX, 50, 1, 1), false},
        {"highest strip 2^32-1 (none yet)", Checkpoint(state, 100, UINT32_MAX, 0, 1), true},
        {"highest strip below the paper", Checkpoint(state, 100, 100 + kPaperHeight + 1, 0, 1),
         false},
        {"flags 255", Checkpoint(state, 100, 50, 255, 1), false},
        {"start time 0 and 2^64-1", Checkpoint(state, 100, 50, 1, UINT64_MAX), true},
    };
    for (const auto& c : checkpoints)
        cases.push_back({std::string("a checkpoint with ") + c.Name,
                         [payload = c.Payload, plausible = c.Plausible](const TFolders& f) {
                             CheckpointCase(f, payload, plausible);
                         }});
    // Files with a segment's name that are not segment files.
    const auto special = [](const char* name, auto make) {
        return TCase{name, WithGood([make](const TFolders& f, std::uint64_t end) {
                         make(f, f.Damaged / SegmentFileName(end + 1000));
                     }),
                     true};
    };
    cases.push_back(special("a folder", [](const TFolders&, const fs::path& at) {
        fs::create_directories(at / "inside");
    }));
    cases.push_back(special("a FIFO", [](const TFolders&, const fs::path& at) {
        ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
    }));
    cases.push_back(special("a symlink to a FIFO", [](const TFolders& f, const fs::path& at) {
        const fs::path fifo = f.Scratch / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        fs::create_symlink(fifo, at);
    }));
    cases.push_back(special("a symlink to nothing", [](const TFolders& f, const fs::path& at) {
        fs::create_symlink(f.Scratch / "nothing", at);
    }));
    cases.push_back(
        special("a file larger than any segment, sparse", [](const TFolders&, const fs::path& at) {
            PutFile(at, {'L', 'J'});
            fs::resize_file(at, 64ull << 30);
        }));
    // Nodes for the null device, in the test's own folder. Only root may make
    // one: the run as an ordinary user reads the folder without it.
    const auto node = [](const fs::path& at) {
        if (::geteuid() == 0) {
            ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
        }
    };
    cases.push_back(special("a device", [node](const TFolders&, const fs::path& at) { node(at); }));
    cases.back().Notice = ::geteuid() == 0;
    cases.push_back(special("a symlink to a device", [node](const TFolders& f, const fs::path& at) {
        node(f.Scratch / "node");
        fs::create_symlink(f.Scratch / "node", at);
    }));
    // Root reads it all the same, as damage; an ordinary user is kept out.
    TCase unreadable = special("an unreadable file", [](const TFolders&, const fs::path& at) {
        PutFile(at, RandomBytes(3000, 8));
        fs::permissions(at, fs::perms::none);
    });
    unreadable.Notice = ::geteuid() != 0;
    cases.push_back(unreadable);
    // A FIFO or a link where this session's first segment goes: passed over,
    // with a notice, without waiting; the session starts past it and records.
    cases.push_back({"a FIFO where the next segment goes",
                     WithGood([](const TFolders& f, std::uint64_t end) {
                         ASSERT_EQ(::mkfifo((f.Damaged / SegmentFileName(end)).c_str(), 0644), 0);
                     }),
                     true});
    cases.push_back({"a link to nothing where the next segment goes",
                     WithGood([](const TFolders& f, std::uint64_t end) {
                         fs::create_symlink(f.Scratch / "made", f.Damaged / SegmentFileName(end));
                     }),
                     true});
    return cases;
}

std::string CaseName(const TCase& c) {
    std::string name;
    for (const char ch : c.Name)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

// One test for each hand-made folder, named after it.
class THandMadeFolder : public ::testing::Test {
  public:
    explicit THandMadeFolder(TCase c) : FCase(std::move(c)) {}
    void TestBody() override;

  private:
    TCase FCase;
};

// Each ends in time and reads as its undamaged blocks.
void THandMadeFolder::TestBody() {
    {
        const TCase& c = FCase;
        const fs::path root = Scratch("hand-made-" + CaseName(c));
        const TFolders f{root / "damaged", root / "reference", root / "scratch"};
        for (const auto& folder : {f.Damaged, f.Reference, f.Scratch})
            fs::create_directories(folder);
        c.Make(f);
        if (HasFatalFailure())
            return;
#ifdef LUMETRA_RENDER_EXE
        for (const std::string mode : kRenderModes) {
            SCOPED_TRACE(mode);
            const TRendered damaged = Render(f.Damaged, mode, root / "out-damaged");
            const TRendered reference = Render(f.Reference, mode, root / "out-reference");
            EXPECT_EQ(damaged.Status, reference.Status);
            EXPECT_TRUE(damaged.Output == reference.Output)
                << damaged.Output.size() << " bytes against " << reference.Output.size();
        }
#endif
        const TStartUp damaged = StartUp(f.Damaged, c.LiveByte);
        const TStartUp reference = StartUp(f.Reference, c.LiveByte);
        EXPECT_EQ(damaged.Rows, reference.Rows);
        EXPECT_TRUE(damaged.Pixels == reference.Pixels);
        EXPECT_EQ(damaged.Texts, reference.Texts);
        EXPECT_EQ(!damaged.Notice.empty(), c.Notice) << damaged.Notice;
        EXPECT_EQ(reference.Notice, "");
        // Modes put back: the folder can go.
        std::error_code ignored;
        for (const auto& e : fs::recursive_directory_iterator(root, ignored))
            if (!e.is_symlink(ignored))
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

const bool kRegistered = [] {
    for (const TCase& c : Cases())
        ::testing::RegisterTest("HandMadeJournalFolder", CaseName(c).c_str(), nullptr, nullptr,
                                __FILE__, __LINE__,
                                [c]() -> ::testing::Test* { return new THandMadeFolder(c); });
    return true;
}();

} // namespace
} // namespace lumetra::test
