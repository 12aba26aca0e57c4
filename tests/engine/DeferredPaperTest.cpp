// The paper that draws late must end with exactly the picture of a TPaperStrip
// given the same calls, whatever the stream: these run both side by side.
#include "engine/DeferredPaper.h"
#include "engine/PrintStream.h"
#include "engine/StreamBytes.h"
#include "support/PaperRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace lumetra;
using lumetra::test::Linear;

namespace {

using TBytes = std::vector<std::uint8_t>;

// Lines of `length` characters, each after a line height of `dots` (none if 0).
TBytes Lines(int count, int length, int dots, int seed = 1) {
    std::mt19937 random(static_cast<unsigned>(seed));
    TBytes s;
    for (int i = 0; i < count; ++i) {
        if (dots > 0)
            s.insert(s.end(), {stream::kEscape, stream::LineHeightByte(dots)});
        for (int j = 0; j < length; ++j)
            s.push_back(static_cast<std::uint8_t>(32 + random() % 64));
        s.push_back(stream::kLineFeed);
    }
    return s;
}

// Calculator-like lines of 0 to 30 cells, any line height, now and then
// control bytes, bytes from 96 up, carriage returns and escapes that set nothing.
TBytes Listing(int count, int seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    TBytes s;
    for (int i = 0; i < count; ++i) {
        if (random() % 10 != 0)
            s.insert(s.end(), {stream::kEscape, stream::LineHeightByte(1 + random() % 8)});
        if (random() % 20 == 0)
            s.insert(s.end(), {stream::kEscape, static_cast<std::uint8_t>(random() % 256)});
        for (int n = static_cast<int>(random() % 31); n > 0; --n) {
            const unsigned pick = random() % 20;
            s.push_back(static_cast<std::uint8_t>(pick == 0   ? random() % 256
                                                  : pick == 1 ? stream::kCarriageReturn
                                                              : 32 + random() % 64));
        }
        s.push_back(stream::kLineFeed);
    }
    return s;
}

TBytes RandomBytes(std::size_t count, int seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    TBytes s(count);
    for (auto& b : s)
        b = static_cast<std::uint8_t>(random());
    return s;
}

TBytes operator+(TBytes a, const TBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One paper of each kind, fed the same interpreter calls.
struct TBothPapers {
    explicit TBothPapers(int height, std::size_t maxLogged = TDeferredPaper::kMaxLogged)
        : Paper(height), Late(height, maxLogged) {
        Stream.ResetStream();
        LateStream.ResetStream();
        Paper.ClearPaper();
        Late.ClearPaper();
    }
    void Feed(const TBytes& bytes) {
        for (const std::uint8_t b : bytes) {
            Stream.ProcessByte(b);
            LateStream.ProcessByte(b);
        }
    }
    // Both pictures, row by row, as text that names the first row that differs.
    void ExpectSame(const std::string& what) {
        const std::vector<TPixel> want = Linear(Paper);
        const std::vector<TPixel> got = Linear(Late.Draw());
        ASSERT_EQ(got.size(), want.size()) << what;
        for (std::size_t i = 0; i < want.size(); ++i)
            if (got[i] != want[i]) {
                ADD_FAILURE() << what << ": first difference in row " << i / kPaperWidth
                              << ", column " << i % kPaperWidth;
                return;
            }
    }

    const TGlyphSheet Sheet;
    TPaperStrip Paper;
    TDeferredPaper Late;
    TPrintStream Stream{Sheet, Paper};
    TBasicPrintStream<TDeferredPaper> LateStream{Sheet, Late};
};

} // namespace

TEST(DeferredPaper, EndsWithThePictureOfThePaperForAnyStream) {
    struct TCase {
        const char* Name;
        TBytes Bytes;
    };
    const TCase cases[] = {
        {"nothing", {}},
        {"one line", Lines(1, 5, 8)},
        {"a listing", Listing(3000, 1)},
        {"any bytes", RandomBytes(200000, 2)},
        // The paper never moves: every strip lands on the same bottom band, in
        // bands of the default 16 dots and of what escapes set without moving.
        {"no line heights", Lines(2000, 25, 0)},
        {"swallowed escapes only",
         TBytes{stream::kEscape, 0x41, 'A', 'B', stream::kEscape, 0xF8, 'C', stream::kLineFeed} +
             Lines(50, 30, 0)},
        // Tall bands first, then short ones over them, then tall again.
        {"bands of every height in turn", Lines(1, 20, 0) + Lines(1, 20, 1) + Lines(3, 20, 8) +
                                              Lines(2, 20, 2) + Lines(1, 10, 0) + Lines(1, 20, 5) +
                                              Lines(40, 20, 1)},
        {"lines wider than the paper", Lines(300, 4000, 3, 4)},
        {"ends in an escape", Listing(100, 5) + TBytes{stream::kEscape}},
        {"the paper moved far between lines",
         Lines(5, 20, 8) + TBytes(4000, 0) +
             [] {
                 TBytes moves;
                 for (int i = 0; i < 3000; ++i)
                     moves.insert(moves.end(), {stream::kEscape, stream::LineHeightByte(8)});
                 return moves;
             }() +
             Lines(3, 7, 2)},
    };
    for (const int height : {1, 2, 3, 24, 25, 26, 48, 49, 100, 529, 2000}) {
        for (const TCase& c : cases) {
            TBothPapers papers(height);
            papers.Feed(c.Bytes);
            papers.ExpectSame(std::string(c.Name) + " on " + std::to_string(height) + " rows");
        }
    }
}

// Drawn in the middle of a stream, cleared, or with a log that overflows often,
// it goes on from where it stood.
TEST(DeferredPaper, DrawingEarlyOrClearingChangesNothing) {
    for (const std::size_t maxLogged :
         {std::size_t{0}, std::size_t{7}, std::size_t{300}, TDeferredPaper::kMaxLogged}) {
        for (const int height : {24, 529, 5000}) {
            const std::string what =
                std::to_string(height) + " rows, log of " + std::to_string(maxLogged);
            TBothPapers papers(height, maxLogged);
            papers.Feed(Listing(1500, 7));
            papers.ExpectSame(what + ", first part");
            papers.Feed(Lines(500, 20, 0) + Listing(800, 8));
            papers.ExpectSame(what + ", drawn again");
            papers.Paper.ClearPaper();
            papers.Late.ClearPaper();
            papers.Feed(Listing(200, 9));
            papers.ExpectSame(what + ", after a clear");
        }
    }
}

// Strips the interpreter never puts (off the cell grid, other widths, another
// sheet, more heights in one column than it uses) take the slow way, in order.
TEST(DeferredPaper, OddStripsAreDrawnInTheirPlace) {
    const TGlyphSheet other;
    for (const int height : {24, 529}) {
        TBothPapers papers(height);
        const auto put = [&](const TGlyphSheet& sheet, const TRect& strip, int x) {
            papers.Paper.PutStrip(sheet, strip, x);
            papers.Late.PutStrip(sheet, strip, x);
        };
        const auto scroll = [&](int dots) {
            papers.Paper.ScrollPaper(dots);
            papers.Late.ScrollPaper(dots);
        };
        papers.Feed(Listing(50, 3));
        put(papers.Sheet, TGlyphSheet::CellStrip('A', 24), 5);
        put(papers.Sheet, TRect{3, 10, 40, 30}, 100);
        put(papers.Sheet, TRect{-20, -5, 17, 60}, -9);
        put(papers.Sheet, TRect{-20, -5, 17, 60}, 34);
        put(papers.Sheet, TRect{300, 70000, 17, 30}, 85);
        put(papers.Sheet, TRect{0, 0, 17, 300}, 102);
        put(papers.Sheet, TGlyphSheet::CellStrip('B', 12), 17 * 19);
        put(papers.Sheet, TGlyphSheet::CellStrip('C', 12), 340);
        put(other, TGlyphSheet::CellStrip('D', 18), 34);
        scroll(2);
        // 40 strips in one column, each shorter than the one before.
        for (int h = 40; h > 0; --h)
            put(papers.Sheet, TGlyphSheet::CellStrip(static_cast<std::uint8_t>(32 + h), h), 51);
        put(papers.Sheet, TGlyphSheet::CellStrip('E', 0), 68);
        scroll(0);
        scroll(-3);
        papers.Feed(Lines(3, 6, 0));
        papers.ExpectSame(std::to_string(height) + " rows");
    }
}
