// The history against what a very tall window would have shown: random streams
// with moves, clears and restarts, rendered at many positions.
#include "HistoryFixture.h"
#include "support/PaperRows.h"

#include <algorithm>

namespace lumetra::test {
namespace {

const TGlyphSheet& Glyphs() {
    static const TGlyphSheet sheet;
    return sheet;
}

std::vector<TPixel> Rows(const std::vector<TPixel>& strip, std::int64_t row, int rows) {
    std::vector<TPixel> out(static_cast<std::size_t>(rows) * kPaperWidth, kWhite);
    const std::int64_t total = static_cast<std::int64_t>(strip.size() / kPaperWidth);
    for (int r = 0; r < rows; ++r)
        if (row + r >= 0 && row + r < total)
            std::copy_n(strip.begin() + (row + r) * kPaperWidth, kPaperWidth,
                        out.begin() + r * kPaperWidth);
    return out;
}

// The first row where two crops differ, or -1.
int FirstDifference(const std::vector<TPixel>& a, const std::vector<TPixel>& b) {
    const auto m = std::mismatch(a.begin(), a.end(), b.begin());
    return m.first == a.end() ? -1 : static_cast<int>((m.first - a.begin()) / kPaperWidth);
}

TJournalOptions Options(const std::string& name) {
    TJournalOptions o;
    o.Folder = Scratch(name);
    return o;
}

void FeedAll(TLive& live, const std::vector<TEvent>& events,
             std::vector<std::vector<TPixel>>* windows = nullptr) {
    for (const auto& e : events) {
        if (windows && (e.Kind == TEvent::Clear || e.Kind == TEvent::Restart))
            windows->push_back(lumetra::test::Linear(live.Paper));
        live.Apply(e);
    }
    if (windows)
        windows->push_back(lumetra::test::Linear(live.Paper));
}

TEST(History, ReplayEqualsLiveAtEverySheetEndAndEverywhereInBetween) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const auto events = RandomEvents(seed, 20000, true);
        TLive live(Glyphs(), Options("replay" + std::to_string(seed)));
        std::vector<std::vector<TPixel>> windows;
        FeedAll(live, events, &windows);
        live.History->WaitLoaded();
        live.History->Poll();
        const THistoryIndex& index = live.History->Index();
        ASSERT_EQ(index.SheetCount(), windows.size());

        // Each sheet's bottom is what the window showed when it ended; one on
        // which nothing was drawn, once another follows, takes no rows (the
        // window was white).
        for (std::size_t k = 0; k < index.SheetCount(); ++k) {
            const THistorySheet& s = index.Sheet(k);
            EXPECT_EQ(s.Folded, s.Blank() && k + 1 < index.SheetCount()) << "sheet " << k;
            if (s.Folded) {
                EXPECT_EQ(s.Rows(), 0);
                EXPECT_TRUE(std::all_of(windows[k].begin(), windows[k].end(),
                                        [](TPixel p) { return p == kWhite; }))
                    << "sheet " << k;
                continue;
            }
            ASSERT_GE(s.Rows(), kPaperHeight);
            EXPECT_EQ(FirstDifference(live.Render(s.Row + s.Rows() - kPaperHeight, kPaperHeight),
                                      windows[k]),
                      -1)
                << "sheet " << k;
        }
        // And the whole strip is the tall window's, wherever a view lands.
        const TReference reference(Glyphs(), events);
        const auto strip = reference.Strip(index);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<std::int64_t> at(-600, index.Rows() + 100);
        for (int i = 0; i < 200; ++i) {
            const std::int64_t row = at(rng);
            EXPECT_EQ(
                FirstDifference(live.Render(row, kPaperHeight), Rows(strip, row, kPaperHeight)), -1)
                << "view at row " << row;
        }
        // Nothing the tall window drew lies above a sheet's top.
        for (std::size_t k = 0; k < index.SheetCount(); ++k) {
            const TPaperStrip& paper = *reference.Sheets[k];
            const int above = paper.Height() - static_cast<int>(index.Sheet(k).Rows());
            for (int r = 0; r < above; ++r)
                ASSERT_TRUE(std::all_of(paper.Row(r), paper.Row(r) + kPaperWidth,
                                        [](TPixel p) { return p == kWhite; }))
                    << "sheet " << k << " row " << r;
        }
    }
}

TEST(History, EarlierSessionsComeBackAfterARestart) {
    const auto options = Options("restart");
    const auto first = RandomEvents(7, 6000, false);
    const auto second = RandomEvents(8, 3000, false);
    std::vector<TPixel> before;
    std::int64_t rowsBefore = 0;
    {
        TLive live(Glyphs(), options);
        FeedAll(live, first);
        rowsBefore = live.History->Rows();
        before = live.Render(0, static_cast<int>(rowsBefore));
    }
    TLive live(Glyphs(), options);
    // White paper at start-up, the earlier session above it.
    const auto paper = lumetra::test::Linear(live.Paper);
    EXPECT_TRUE(std::all_of(paper.begin(), paper.end(), [](TPixel p) { return p == kWhite; }));
    FeedAll(live, second);
    live.History->WaitLoaded();
    const THistoryIndex& index = live.History->Index();
    const std::size_t earlierSheets =
        index.SheetCount() - 1 -
        static_cast<std::size_t>(std::count_if(
            second.begin(), second.end(), [](const TEvent& e) { return e.Kind == TEvent::Clear; }));
    ASSERT_GE(earlierSheets, 1u);
    EXPECT_TRUE(index.Sheet(earlierSheets).StartsSession);
    EXPECT_EQ(index.Sheet(earlierSheets).Row, rowsBefore + kTearRows);
    EXPECT_EQ(FirstDifference(live.Render(0, static_cast<int>(rowsBefore)), before), -1);

    auto all = first;
    all.push_back({TEvent::Restart});
    all.insert(all.end(), second.begin(), second.end());
    const auto strip = TReference(Glyphs(), all).Strip(index);
    EXPECT_EQ(FirstDifference(live.Render(0, static_cast<int>(index.Rows())), strip), -1);
}

// Views at chosen places of a history with a clear and a restart in it.
TEST(History, ViewsAtTheEdgesTearsAndSessionBoundaries) {
    const auto options = Options("crops");
    std::vector<TEvent> events;
    auto line = [&](const std::string& text) {
        events.push_back({TEvent::Byte, 27});
        events.push_back({TEvent::Byte, 0xF7});
        for (char c : text)
            events.push_back({TEvent::Byte, static_cast<std::uint8_t>(c)});
        events.push_back({TEvent::Byte, 10});
    };
    for (int i = 0; i < 60; ++i)
        line("FIRST SHEET " + std::to_string(i));
    events.push_back({TEvent::Clear});
    for (int i = 0; i < 40; ++i)
        line("SECOND " + std::to_string(i));
    events.push_back({TEvent::Restart});
    for (int i = 0; i < 30; ++i)
        line("NEXT SESSION " + std::to_string(i));

    TLive live(Glyphs(), options);
    for (const auto& e : events)
        live.Apply(e);
    live.History->WaitLoaded();
    live.History->Poll();
    const THistoryIndex& index = live.History->Index();
    ASSERT_EQ(index.SheetCount(), 3u);
    const auto strip = TReference(Glyphs(), events).Strip(index);
    const std::int64_t end = index.Rows();
    const std::int64_t tear = index.Sheet(0).Row + index.Sheet(0).Rows();
    const std::int64_t session = index.Sheet(2).Row;
    // The first sheet's top is its first line: 60 lines of 24 rows above the window's bottom.
    EXPECT_EQ(index.Sheet(0).Rows(), 60 * 24);

    const struct {
        const char* Name;
        std::int64_t Row;
    } views[] = {
        {"top", 0},
        {"bottom (the live paper)", end - kPaperHeight},
        {"middle", end / 2},
        {"across the tear", tear - 200},
        {"just past the tear", tear + kTearRows},
        {"across the session boundary", session - 300},
        {"above the start", -250},
        {"below the end", end - 100},
        {"far past the end", end + 10000},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.Name);
        EXPECT_EQ(
            FirstDifference(live.Render(v.Row, kPaperHeight), Rows(strip, v.Row, kPaperHeight)),
            -1);
    }
    // The live paper is the history's bottom.
    EXPECT_EQ(live.Render(end - kPaperHeight, kPaperHeight), lumetra::test::Linear(live.Paper));
    // The tear is drawn, and the rows past either end are white.
    const auto gap = live.Render(tear, kTearRows);
    EXPECT_EQ(gap[static_cast<std::size_t>(kTearRows / 2) * kPaperWidth],
              TearPixel(0, kTearRows / 2));
    const auto beyond = live.Render(end, 50);
    EXPECT_TRUE(std::all_of(beyond.begin(), beyond.end(), [](TPixel p) { return p == kWhite; }));
    // Line numbers follow the rows.
    EXPECT_EQ(index.LineAtRow(0), 0u);
    EXPECT_EQ(index.LineAtRow(end), index.LineCount() - 1);
    EXPECT_LT(index.LineAtRow(end / 2), index.LineAtRow(end - 1));
}

TEST(History, IndexCostsSixteenBytesALine) {
    TLive live(Glyphs(), Options("memory"));
    for (int i = 0; i < 100000; ++i) {
        live.Apply({TEvent::Byte, 27});
        live.Apply({TEvent::Byte, 0xF7});
        live.Apply({TEvent::Byte, 'A'});
        live.Apply({TEvent::Byte, 10});
    }
    const THistoryIndex& index = live.History->Index();
    EXPECT_EQ(index.LineCount(), 100001u);
    EXPECT_LE(static_cast<double>(index.MemoryBytes()) / static_cast<double>(index.LineCount()),
              16.1);
}

// The index keeps one entry per group of lines, not one per line, and finds
// every line again from the journal exactly as an index that keeps them all:
// in the running program (lines still in memory, sessions before it, segments
// started and dropped) and from the files alone.
TEST(History, TheIndexKeepsAGroupOfLinesInOneEntryAndFindsEachLineAgain) {
    TJournalOptions o = Options("sparse");
    o.LimitBytes = 64 * 1024;
    o.SegmentBytes = 8 * 1024;
    // Sheets of a thousand lines and more: one clear or restart in forty.
    std::vector<TEvent> events;
    int starts = 0;
    for (const TEvent& e : RandomEvents(7, 150000, true))
        if ((e.Kind != TEvent::Clear && e.Kind != TEvent::Restart) || ++starts % 40 == 0)
            events.push_back(e);
    TLive live(Glyphs(), o);
    for (const auto& e : events)
        live.Apply(e);
    live.History->WaitLoaded();
    live.History->Poll();
    live.History->Journal()->Flush();
    live.History->Poll();
    TJournalFiles files(o.Folder);
    ASSERT_GT(files.Begin(), 0u); // segments were dropped
    const THistoryIndex fromFiles = THistoryIndex::Build(files, files.Begin());
    THistoryIndex everyLine; // no source: it keeps every line
    TBlock block;
    for (std::uint64_t at = files.Begin(); files.ReadBlock(at, block); at = block.Next)
        everyLine.Feed(block);
    ASSERT_GT(everyLine.LineCount(), 10u * THistoryIndex::kGroupLines);

    for (const THistoryIndex* index : {&live.History->Index(), &fromFiles}) {
        const bool running = index != &fromFiles;
        SCOPED_TRACE(running ? "in the running program" : "from the files");
        ASSERT_EQ(index->SheetCount(), everyLine.SheetCount());
        ASSERT_EQ(index->Rows(), everyLine.Rows());
        // The running program forgot the lines before the cut; the files start
        // again at the Checkpoint there, with one line of their own, which may
        // be that same point of the paper. Every later line is the same.
        const std::size_t count = index->LineCount();
        const std::size_t shift = everyLine.LineCount() - count;
        ASSERT_LE(shift, running ? 1u : 0u);
        // A group ends after kGroupLines lines, at a sheet's start or a segment's.
        EXPECT_LE(index->GroupCount(), count / THistoryIndex::kGroupLines + index->SheetCount() +
                                           files.Segments().size() + 1);
        EXPECT_LE(index->MemoryBytes(), 16 * 1024 +
                                            index->GroupCount() * (sizeof(THistoryGroup) + 2) +
                                            index->SheetCount() * sizeof(THistorySheet) * 2);
        // Lines asked for out of order, so that groups are read again.
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = (k * 7919) % count;
            if (running && i == 0)
                continue;
            const THistoryLine got = index->Line(i), want = everyLine.Line(i + shift);
            ASSERT_EQ(got.Resume, want.Resume) << "line " << i;
            ASSERT_EQ(got.Scroll, want.Scroll) << "line " << i;
            ASSERT_EQ(got.State, want.State) << "line " << i;
            ASSERT_EQ(index->LineBottomRow(i), everyLine.LineBottomRow(i + shift)) << "line " << i;
            ASSERT_EQ(index->LineAtResume(want.Resume) + shift,
                      everyLine.LineAtResume(want.Resume));
        }
        for (std::int64_t row = 0; row < index->Rows(); row += 97) {
            const std::size_t want = everyLine.LineAtRow(row);
            if (want > shift) {
                ASSERT_EQ(index->LineAtRow(row) + shift, want) << "row " << row;
            }
        }
    }
}

} // namespace
} // namespace lumetra::test

namespace lumetra::test {
namespace {

// Past the limit the oldest segments go; what is left draws exactly what the tall
// window showed, from the running program's index and from the files alone.
// Where the oldest segments are cut off decides where the oldest sheet that is
// left begins: the running index that forgets the lines before the cut and the
// files read back from the Checkpoint at the cut agree on every sheet.
TEST(History, TheCutOffStartsTheOldestSheetAlikeInMemoryAndFromTheFiles) {
    using K = TRecordKind;
    struct TRecord {
        K Kind;
        std::vector<std::uint8_t> Bytes;
    };
    const std::vector<std::uint8_t> text = {'A', 'B', 10};
    const std::vector<std::uint8_t> move = {27, 0xF7};
    const std::vector<std::uint8_t> textMoveText = {'A', 27, 0xF7, 'B', 10};
    const std::vector<std::uint8_t> session(8, 0);
    struct TCase {
        const char* Name;
        std::vector<TRecord> Before, After;
    } cases[] = {
        {"an Adv ends at the cut, a clear follows",
         {{K::Session, session}, {K::Bytes, text}, {K::Advance, {}}},
         {{K::Clear, {}}, {K::Bytes, text}}},
        {"a clear ends at the cut",
         {{K::Session, session}, {K::Bytes, textMoveText}, {K::Clear, {}}},
         {{K::Bytes, text}, {K::Advance, {}}}},
        {"the first kept move is inside a record",
         {{K::Session, session}, {K::Bytes, textMoveText}},
         {{K::Bytes, textMoveText}, {K::Advance, {}}}},
        {"a clear right after the cut",
         {{K::Session, session}, {K::Bytes, textMoveText}, {K::Bytes, move}},
         {{K::Clear, {}}, {K::Bytes, text}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THistoryIndex running, before;
        std::uint64_t at = 0;
        const auto feed = [&](std::initializer_list<THistoryIndex*> indexes, K kind,
                              const std::vector<std::uint8_t>& payload) {
            const TBlock block{at, at + 12 + payload.size(), kind, payload};
            for (THistoryIndex* index : indexes)
                index->Feed(block);
            at = block.Next;
        };
        for (const TRecord& r : c.Before)
            feed({&running, &before}, r.Kind, r.Bytes);
        const std::uint64_t cut = at;
        THistoryIndex fromFiles;
        feed({&running, &fromFiles}, K::Checkpoint, before.CheckpointPayload());
        for (const TRecord& r : c.After)
            feed({&running, &fromFiles}, r.Kind, r.Bytes);
        running.DropBefore(cut);

        EXPECT_EQ(running.SheetCount(), fromFiles.SheetCount());
        for (std::size_t k = 0; k < std::min(running.SheetCount(), fromFiles.SheetCount()); ++k) {
            EXPECT_EQ(running.Sheet(k).Row, fromFiles.Sheet(k).Row) << "sheet " << k;
            EXPECT_EQ(running.Sheet(k).Rows(), fromFiles.Sheet(k).Rows()) << "sheet " << k;
        }
        EXPECT_EQ(running.Rows(), fromFiles.Rows());
    }
}

TEST(History, WhatIsLeftAfterRotationIsExactInMemoryAndFromTheFiles) {
    // The seeds put the cut between dropped and kept segments inside a record
    // that moves the paper, right after a clear, and just before a clear.
    for (std::uint32_t seed : {1u, 3u, 61u}) {
        SCOPED_TRACE(seed);
        TJournalOptions o;
        o.Folder = Scratch("rotation-exact");
        // The journal grows to about four times its limit, so that several
        // segments are dropped; small enough that the reference papers fit in
        // memory.
        o.LimitBytes = 32 * 1024;
        o.SegmentBytes = 8 * 1024;
        const auto events = RandomEvents(seed, 75000, false);
        TLive live(Glyphs(), o);
        for (const auto& e : events)
            live.Apply(e);
        live.History->Journal()->Flush();
        live.History->WaitLoaded();
        live.History->Poll();
        const THistoryIndex& inMemory = live.History->Index();
        // One sheet more than is left, for the one the files may still begin with.
        const TReference reference(Glyphs(), events, inMemory.SheetCount() + 1);

        TJournalFiles files(o.Folder);
        ASSERT_GT(files.Begin(), 0u); // something was dropped
        const THistoryIndex fromFiles = THistoryIndex::Build(files, files.Begin());
        ASSERT_GT(fromFiles.LineCount(), 1000u);
        // Read back alone, the journal gives the very strip the running index has.
        ASSERT_EQ(fromFiles.SheetCount(), inMemory.SheetCount());
        EXPECT_EQ(fromFiles.Rows(), inMemory.Rows());

        for (const THistoryIndex* index : {&inMemory, &fromFiles}) {
            SCOPED_TRACE(index == &inMemory ? "in memory" : "from the files");
            const auto strip = reference.Strip(*index);
            std::vector<TPixel> got(strip.size());
            RenderHistoryRows(*index, *live.History->Source(), Glyphs(), 0,
                              static_cast<int>(index->Rows()), got.data());
            EXPECT_EQ(FirstDifference(got, strip), -1);
        }
    }
}

} // namespace
} // namespace lumetra::test
