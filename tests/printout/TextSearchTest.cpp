// Finding text in a journal folder: what SearchJournal finds, in which order,
// against the text of every line the history index names (Transcript of the
// bytes between two index lines), over sessions, clears, segment breaks and
// rotation.
#include "printout/TextSearch.h"
#include "engine/TextCodec.h"
#include "journal/HistoryFixture.h"
#include "printout/Records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace lumetra;
using namespace lumetra::test;

namespace {

const TGlyphSheet& Glyphs() {
    static const TGlyphSheet sheet;
    return sheet;
}

std::vector<TTextHit> Search(TJournalFiles& files, const std::string& text, TJournalPos from,
                             std::vector<bool>* wrappedFlags = nullptr) {
    std::vector<TTextHit> all;
    SearchJournal(files, AsciiFoldedQuery(text), from, files.End(),
                  [&](std::vector<TTextHit>&& hits, bool wrapped) {
                      for (const auto& hit : hits) {
                          all.push_back(hit);
                          if (wrappedFlags)
                              wrappedFlags->push_back(wrapped);
                      }
                  });
    return all;
}

// Every line's text as the index and Transcript see it, folded; the line's
// hits (its Resume) once per non-overlapping occurrence, newest first.
std::vector<TJournalPos> Expected(TJournalFiles& files, const std::string& text, TJournalPos from) {
    const THistoryIndex index = THistoryIndex::Build(files, files.Begin());
    const std::string needle = AsciiFoldedQuery(text).Folded;
    std::vector<TJournalPos> older, newer;
    for (std::size_t i = index.LineCount(); i-- > 0;) {
        const TJournalPos to = i + 1 < index.LineCount() ? index.Line(i + 1).Resume : UINT64_MAX;
        std::vector<std::uint8_t> bytes = BytesBetween(files, index.Line(i).Resume, to);
        // An escape left waiting before the line takes its first byte.
        if (TStreamState::Unpack(index.Line(i).State).Escape && !bytes.empty())
            bytes.erase(bytes.begin());
        const std::string line = AsciiFoldedQuery(Transcript(bytes)).Folded;
        const TJournalPos at = index.Line(i).Resume;
        for (std::size_t k = line.find(needle); k != std::string::npos;
             k = line.find(needle, k + needle.size()))
            (from != UINT64_MAX && at > from ? newer : older).push_back(at);
    }
    older.insert(older.end(), newer.begin(), newer.end());
    return older;
}

std::vector<TJournalPos> LinesOf(const std::vector<TTextHit>& hits) {
    std::vector<TJournalPos> lines;
    for (const auto& hit : hits)
        lines.push_back(hit.Line);
    return lines;
}

struct TCase {
    const char* Name;
    std::uint32_t Seed;
    int Events;
    bool Restarts;
    std::uint64_t LimitBytes; // 0: no rotation
    const char* Text;
    double FromAt; // where the search starts, as a share of the lines; 1: the newest
    // The start moves back to the nearest line that holds the text: its hits are
    // found once, in the first part.
    bool FromAHit = false;
};

class TextSearchTable : public ::testing::TestWithParam<TCase> {};

TEST_P(TextSearchTable, FindsWhatEveryLinesTextHoldsNewestFirstFromTheStart) {
    const TCase& c = GetParam();
    TJournalOptions o;
    o.Folder = Scratch(std::string("text-search-") + c.Name);
    o.SegmentBytes = 64 * 1024; // several segments: lines cross their breaks
    if (c.LimitBytes)
        o.LimitBytes = c.LimitBytes;
    {
        TLive live(Glyphs(), o);
        for (const auto& e : RandomEvents(c.Seed, c.Events, c.Restarts))
            live.Apply(e);
    }
    TJournalFiles files(o.Folder);
    ASSERT_GT(files.Segments().size(), 1u);
    if (c.LimitBytes) {
        ASSERT_GT(files.Begin(), 0u) << "rotation dropped nothing";
    }
    const THistoryIndex index = THistoryIndex::Build(files, files.Begin());
    TJournalPos from =
        c.FromAt >= 1 ? UINT64_MAX
                      : index.Line(static_cast<std::size_t>(c.FromAt * index.LineCount())).Resume;
    if (c.FromAHit) {
        const std::vector<TJournalPos> all = Expected(files, c.Text, UINT64_MAX);
        const auto hit =
            std::find_if(all.begin(), all.end(), [&](TJournalPos line) { return line <= from; });
        ASSERT_NE(hit, all.end());
        from = *hit;
    }
    std::vector<bool> wrapped;
    const std::vector<TTextHit> hits = Search(files, c.Text, from, &wrapped);
    const std::vector<TJournalPos> expected = Expected(files, c.Text, from);
    EXPECT_EQ(LinesOf(hits), expected);
    // The part from the start back comes first, then the newer part.
    EXPECT_TRUE(std::is_sorted(wrapped.begin(), wrapped.end()));
    if (std::string(c.Text) != "~") {
        EXPECT_FALSE(hits.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Journals, TextSearchTable,
    ::testing::Values(TCase{"one_session_from_newest", 1, 200000, false, 0, "AB", 1},
                      TCase{"sessions_and_clears", 2, 200000, true, 0, "A", 1},
                      TCase{"from_the_middle", 3, 200000, true, 0, "7", 0.5},
                      TCase{"from_the_oldest_line", 4, 100000, true, 0, "X", 0},
                      TCase{"after_rotation", 5, 600000, false, 256 * 1024, "Q", 1},
                      TCase{"after_rotation_from_the_middle", 6, 600000, true, 256 * 1024, "E",
                            0.3},
                      TCase{"from_a_line_with_a_hit", 8, 200000, true, 0, "7", 0.5, true},
                      TCase{"none", 7, 100000, true, 0, "~", 1}),
    [](const auto& info) { return std::string(info.param.Name); });

// Known lines: where a hit is, which cells it covers, and the order of hits
// within a line and across a clear and a second session.
TEST(TextSearch, HitsNameTheirLineAndCellsInOrder) {
    TJournalOptions o;
    o.Folder = Scratch("text-search-known");
    const auto line = [](TLive& live, const std::string& text) {
        const std::vector<std::uint8_t> bytes =
            EncodeText(text, 8, false).value_or(std::vector<std::uint8_t>{});
        ASSERT_FALSE(bytes.empty()) << text;
        for (std::uint8_t b : bytes)
            live.Apply({TEvent::Byte, b});
    };
    {
        TLive live(Glyphs(), o);
        line(live, "PI 3.14159");
        line(live, "E 2.71828");
        live.Apply({TEvent::Clear});
        line(live, "ab 14 14");
        live.Start(); // a second session
        line(live, "x 1414");
        line(live, "n 111 11111");
    }
    TJournalFiles files(o.Folder);
    const THistoryIndex index = THistoryIndex::Build(files, files.Begin());
    const auto lineOf = [&](const TTextHit& hit) {
        const std::size_t i = index.LineAtResume(hit.Line);
        EXPECT_EQ(index.Line(i).Resume, hit.Line);
        return i;
    };
    const std::vector<TTextHit> hits = Search(files, "14", UINT64_MAX);
    ASSERT_EQ(hits.size(), 5u) << Transcript(BytesBetween(files, 0, UINT64_MAX));
    // Newest first: the second session's line (two hits, the right one first),
    // then the cleared sheet's, then the first line.
    const std::vector<std::pair<int, int>> cells = {{4, 2}, {2, 2}, {6, 2}, {3, 2}, {5, 2}};
    for (std::size_t k = 0; k < hits.size(); ++k) {
        EXPECT_EQ(hits[k].Column, cells[k].first) << k;
        EXPECT_EQ(hits[k].Cells, cells[k].second) << k;
    }
    EXPECT_EQ(lineOf(hits[0]), lineOf(hits[1]));
    EXPECT_GT(lineOf(hits[1]), lineOf(hits[2]));
    EXPECT_EQ(lineOf(hits[2]), lineOf(hits[3]));
    EXPECT_GT(lineOf(hits[3]), lineOf(hits[4]));
    EXPECT_EQ(index.SheetOfLine(lineOf(hits[0])), 2u);
    EXPECT_EQ(index.SheetOfLine(lineOf(hits[2])), 1u);
    EXPECT_EQ(index.SheetOfLine(lineOf(hits[4])), 0u);
    // Case does not matter; a text across two lines is not one line's.
    EXPECT_EQ(Search(files, "Ab 14", UINT64_MAX).size(), 1u);
    EXPECT_TRUE(Search(files, "3.14159\nE", UINT64_MAX).empty());
    EXPECT_TRUE(Search(files, "14159E", UINT64_MAX).empty());
    // Hits do not overlap: "11" is in "111" once and in "11111" twice.
    const std::vector<TTextHit> ones = Search(files, "11", UINT64_MAX);
    ASSERT_EQ(ones.size(), 3u);
    const int columns[] = {8, 6, 2};
    for (std::size_t k = 0; k < ones.size(); ++k) {
        EXPECT_EQ(ones[k].Column, columns[k]) << k;
        EXPECT_EQ(ones[k].Cells, 2) << k;
    }
}

} // namespace
