#include "engine/PrintStream.h"
#include "support/PixelArt.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace lumetra;
using lumetra::test::Blank;
using lumetra::test::Region;

namespace {

struct TCountingObserver : TPaperObserver {
    int Changes = 0;
    void PaperChanged() override { ++Changes; }
};

// Records what the interpreter asks of a printer.
struct TRecordingHooks : THardCopyHooks {
    bool Open = false;
    int Checks = 0;
    std::vector<std::pair<TRect, int>> Strips;
    std::vector<int> Advances;
    // Answers with Open, so a test decides whether a document is open; the count rises either way.
    bool CheckPrinterPage() override {
        ++Checks;
        return Open;
    }
    void PrintStrip(const TGlyphSheet&, const TRect& strip, std::int32_t columnX) override {
        Strips.emplace_back(strip, columnX);
    }
    void AdvancePrinter(std::int32_t dots) override { Advances.push_back(dots); }
};

class PrintStreamTest : public ::testing::Test {
  protected:
    PrintStreamTest() {
        paper.SetObserver(&observer);
        stream.SetHardCopy(&hooks);
        stream.ResetStream();
        paper.ClearPaper();
        // ClearPaper has already notified the observer, so the count restarts here and tests see
        // only what their own bytes cause.
        observer.Changes = 0;
    }
    void Feed(const std::vector<int>& bytes) {
        for (int b : bytes)
            stream.ProcessByte(static_cast<std::uint8_t>(b));
    }
    const TGlyphSheet sheet;
    TPaperStrip paper;
    // Built from sheet and paper, which therefore have to be declared before it.
    TPrintStream stream{sheet, paper};
    TCountingObserver observer;
    TRecordingHooks hooks;
};

constexpr int ESC = 27, LF = 10, CR = 13;
constexpr int A = 43, B = 44;

} // namespace

TEST_F(PrintStreamTest, ResetGivesTheInitialState) {
    // Each value differs from its initial one, so the reset has something to undo.
    stream.Restore({5, true, 2});
    EXPECT_EQ(stream.State(), (TStreamState{5, true, 2}));
    stream.ResetStream();
    EXPECT_EQ(stream.State().ColumnX, 0);
    EXPECT_FALSE(stream.State().Escape);
    EXPECT_EQ(stream.State().LineDots, 16);
}

TEST_F(PrintStreamTest, StreamsAgainstTheirEffectOnTheState) {
    struct Case {
        const char* name;
        std::vector<int> bytes;
        int column, lineDots;
        bool escape;
        int viewChanges, checks;
        std::vector<int> advances;
    };
    // After an escape, F0 to F7 set 1 to 8 dots, so F3 gives 4; other bytes are swallowed. The
    // view changes once per height escape and once per line feed, and the page check runs once per
    // character: the last row has 2 + 2 = 4 changes and 4 checks. Advances are recorded although
    // no document is open.
    const Case cases[] = {
        {"escape swallows a character", {ESC, A}, 0, 16, false, 0, 0, {}},
        {"escape swallows a line feed", {ESC, LF}, 0, 16, false, 0, 0, {}},
        {"escape escape leaves none pending", {ESC, ESC}, 0, 16, false, 0, 0, {}},
        {"lone escape is pending", {ESC}, 0, 16, true, 0, 0, {}},
        {"escape F0 is a one-dot line", {ESC, 0xF0}, 0, 1, false, 1, 0, {}},
        {"escape F7 is an eight-dot line", {ESC, 0xF7}, 0, 8, false, 1, 0, {}},
        {"escape EF and F8 are swallowed", {ESC, 0xEF, ESC, 0xF8}, 0, 16, false, 0, 0, {}},
        {"carriage return does nothing", {A, CR}, 17, 16, false, 0, 1, {}},
        {"CR LF is a line feed", {A, CR, LF}, 0, 16, false, 1, 1, {16}},
        {"line feed uses the current height", {ESC, 0xF3, A, B, LF}, 0, 4, false, 2, 2, {4}},
        {"F0 without escape is a character", {0xF0}, 17, 16, false, 0, 1, {}},
        {"21 characters run past the edge", std::vector<int>(21, A), 21 * 17, 16, false, 0, 21, {}},
        {"a full listing line",
         {ESC, 0xF7, A, B, A, LF, ESC, 0xF7, B, LF},
         0,
         8,
         false,
         4,
         4,
         {8, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stream.ResetStream();
        observer.Changes = 0;
        // Assigned in place, so the pointer given to SetHardCopy stays valid; Open goes back to
        // false as well.
        hooks = TRecordingHooks{};
        Feed(c.bytes);
        EXPECT_EQ(stream.State().ColumnX, c.column);
        EXPECT_EQ(stream.State().LineDots, c.lineDots);
        EXPECT_EQ(stream.State().Escape, c.escape);
        EXPECT_EQ(observer.Changes, c.viewChanges);
        EXPECT_EQ(hooks.Checks, c.checks);
        EXPECT_EQ(hooks.Advances, c.advances);
    }
}

TEST_F(PrintStreamTest, ControlBytesMoveTheColumnAndRunThePageCheckButDrawNothing) {
    std::vector<int> controls;
    for (int b = 0; b < 32; ++b)
        if (b != LF && b != CR && b != ESC)
            controls.push_back(b);
    // With the document open, an empty strip list can only come from the bytes themselves.
    hooks.Open = true;
    Feed(controls);
    // 32 codes less the three with a meaning of their own leave 29, and the column runs on to 493,
    // past the paper's 340 pixels.
    EXPECT_EQ(stream.State().ColumnX, 29 * 17);
    EXPECT_EQ(hooks.Checks, 29);
    EXPECT_TRUE(hooks.Strips.empty());
    EXPECT_EQ(Region(paper, 0, 0, 340, 529), Blank(340, 529));
}

TEST_F(PrintStreamTest, CharactersGoToThePrinterOnlyWhileADocumentIsOpen) {
    Feed({ESC, 0xF7, A});
    EXPECT_TRUE(hooks.Strips.empty());
    hooks.Open = true;
    Feed({B, 96});
    ASSERT_EQ(hooks.Strips.size(), 2u);
    // The unprinted A still took a cell, so B starts at 17. Eight dots of 3 pixels make the strip
    // 24 high.
    EXPECT_EQ(hooks.Strips[0], std::make_pair(TGlyphSheet::CellStrip(B, 24), 17));
    // Byte 96 lies wholly below the glyph sheet, yet its strip is sent like that of a drawable
    // character.
    EXPECT_EQ(hooks.Strips[1], std::make_pair(TGlyphSheet::CellStrip(96, 24), 34));
}

TEST_F(PrintStreamTest, WithNoMirrorAttachedItBehavesAsWithNoDocument) {
    stream.SetHardCopy(nullptr);
    Feed({ESC, 0xF7, A, LF, 5});
    // The line feed put the column back to 0, and the control byte 5 then moved it one cell.
    EXPECT_EQ(stream.State().ColumnX, 17);
    stream.AdvanceLine();
    EXPECT_EQ(stream.State().ColumnX, 17);
}

TEST_F(PrintStreamTest, OneDotLineDrawsOnlyTheTopDotRowAfterScrollingThreePixels) {
    Feed({ESC, 0xF7, A, LF}); // a full A in the bottom band
    Feed({ESC, 0xF0, A});     // scroll 3 pixels, then the top row of A
    EXPECT_EQ(
        Region(paper, 0, 526, 17, 3),
        (std::vector<std::string>{"...##.##.##......", "...##.##.##......", "................."}));
    // The earlier A moved up by 3 pixels: its top dot row is now at 529 - 27.
    EXPECT_EQ(Region(paper, 0, 502, 17, 2),
              (std::vector<std::string>{"...##.##.##......", "...##.##.##......"}));
}

TEST_F(PrintStreamTest, WithoutHeightCommandsLinesOverwriteTheSameBand) {
    // Line feeds leave the paper where it is, so both letters land in the same band; a strip
    // copies its white pixels too, which is what wipes out the A.
    Feed({A, LF, B, LF});
    // The default band is 48 pixels; B replaced A everywhere in it.
    TPaperStrip only;
    only.PutStrip(sheet, TGlyphSheet::CellStrip(B, 48), 0);
    EXPECT_EQ(Region(paper, 0, 0, 340, 529), Region(only, 0, 0, 340, 529));
}

TEST_F(PrintStreamTest, AdvanceLineScrollsEightDotsAndLeavesHeightAndColumn) {
    Feed({ESC, 0xF2, A, B});
    observer.Changes = 0;
    stream.AdvanceLine();
    // The advance is a fixed 8 dots, 24 pixels, whatever the current height, here 3 dots.
    EXPECT_EQ(stream.State().LineDots, 3);
    EXPECT_EQ(stream.State().ColumnX, 34);
    EXPECT_EQ(observer.Changes, 1);
    EXPECT_EQ(hooks.Advances, std::vector<int>{8});
    // A's band of 9 pixels moved up by 24.
    EXPECT_EQ(Region(paper, 0, 529 - 9 - 24, 17, 2),
              (std::vector<std::string>{"...##.##.##......", "...##.##.##......"}));
}

TEST_F(PrintStreamTest, TheColumnNeverOverflowsOnEndlessLines) {
    for (int i = 0; i < 200000; ++i)
        stream.ProcessByte(A);
    // Unlimited, the column would reach 200000 x 17 = 3,400,000; it stops at the limit instead.
    EXPECT_EQ(stream.State().ColumnX, TPrintStream::kColumnLimit);
    EXPECT_GT(stream.State().ColumnX, 0);
    // A line feed frees a column held at the limit, so the next character again ends at 17.
    stream.ProcessByte(LF);
    stream.ProcessByte(A);
    EXPECT_EQ(stream.State().ColumnX, 17);
}

// A printer that fails (no new page, a pen that does not move) throws out of
// ProcessByte; the column and the line height still follow every byte, as the
// history and the find follow them, so what comes after lands where they say.
TEST_F(PrintStreamTest, APrinterThatFailsLeavesTheStateFollowingTheStream) {
    struct TFailingHooks : THardCopyHooks {
        bool CheckPrinterPage() override { throw std::runtime_error("no new page"); }
        void PrintStrip(const TGlyphSheet&, const TRect&, std::int32_t) override {}
        void AdvancePrinter(std::int32_t) override { throw std::runtime_error("the pen is stuck"); }
    } failing;
    stream.SetHardCopy(&failing);
    const std::vector<std::pair<int, int>> bytesAndColumns = {{ESC, 0}, {0xF7, 0}, {A, 17}, {B, 34},
                                                              {5, 51},  {LF, 0},   {A, 17}};
    int failures = 0;
    for (const auto& [b, column] : bytesAndColumns) {
        try {
            stream.ProcessByte(static_cast<std::uint8_t>(b));
        } catch (const std::runtime_error&) {
            ++failures;
        }
        EXPECT_EQ(stream.State().ColumnX, column) << "after byte " << b;
    }
    EXPECT_EQ(failures, 5);
    EXPECT_EQ(stream.State(), (TStreamState{17, false, 8}));
    stream.SetHardCopy(nullptr);
    Feed({B});
    TPaperStrip expected;
    expected.PutStrip(sheet, TGlyphSheet::CellStrip(B, 24), 17);
    EXPECT_EQ(Region(paper, 0, 0, 340, 529), Region(expected, 0, 0, 340, 529));
}
