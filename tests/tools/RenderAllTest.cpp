// lumetra-render --journal DIR --all: --text and --raw are every sheet's, oldest
// first, one after the other (lines long and short, escapes left waiting across
// chunks, clears and program starts, rotation); --sheet is the whole strip; and
// --all alone or without --journal is a usage error.
#include "engine/TextCodec.h"
#include "journal/HistoryFixture.h"
#include "journal/JournalTimes.h"
#include "printout/Records.h"

#include "RenderRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace lumetra;
using namespace lumetra::test;

namespace {

TEST(RenderAll, TextAndRawAreEverySheetsOneAfterTheOther) {
    const struct {
        const char* Name;
        std::uint32_t Seed;
        int Events;
        std::uint64_t LimitBytes; // 0: the default, nothing dropped
    } cases[] = {
        {"sessions_and_clears", 11, 300000, 0},
        {"after_rotation", 12, 600000, 256 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TJournalOptions o;
        o.Folder = Scratch(std::string("render-all-") + c.Name);
        o.SegmentBytes = 64 * 1024;
        if (c.LimitBytes)
            o.LimitBytes = c.LimitBytes;
        {
            TLive live(Glyphs(), o);
            for (const auto& e : RandomEvents(c.Seed, c.Events, true))
                live.Apply(e);
        }
        TJournalFiles files(o.Folder);
        const THistoryIndex index = THistoryIndex::Build(files, files.Begin());
        ASSERT_GT(index.SheetCount(), 3u);
        std::string text, raw;
        for (std::size_t k = 0; k < index.SheetCount(); ++k) {
            // A form feed starts each later sheet's text (a line feed first
            // where the text so far ends inside a line); empty sheets have none.
            const std::string sheet = SheetText(index, files, k);
            if (!text.empty() && !sheet.empty())
                text += text.back() == '\n' ? "\f" : "\n\f";
            text += sheet;
            const auto bytes = SheetBytes(index, files, k);
            raw.append(bytes.begin(), bytes.end());
        }
        const auto out = o.Folder.parent_path() / (std::string(c.Name) + ".out");
        const std::string journal = "--journal \"" + o.Folder.string() + "\" ";
        ASSERT_EQ(Render(journal + "--text --all \"" + out.string() + "\""), 0);
        EXPECT_TRUE(Read(out) == text) << "--text --all differs";
        ASSERT_EQ(Render(journal + "--raw --all \"" + out.string() + "\""), 0);
        EXPECT_TRUE(Read(out) == raw) << "--raw --all differs";
        // Without --all, the last sheet only.
        ASSERT_EQ(Render(journal + "--text \"" + out.string() + "\""), 0);
        EXPECT_EQ(Read(out), SheetText(index, files, index.SheetCount() - 1));
    }
}

// The output is written a block at a time: an escape at the end of one block
// takes its argument from the next, as in the sheet's text read whole.
TEST(RenderAll, AnEscapeWhoseArgumentIsInTheNextBlockIsStillOne) {
    TJournalOptions o;
    o.Folder = Scratch("render-all-split-escape");
    o.FlushMs = 100000;
    {
        THistory history(o, Glyphs());
        const auto bytes = [&](std::initializer_list<std::uint8_t> list) {
            for (const std::uint8_t b : list)
                history.Byte(b);
        };
        // 43 to 46 print A to D.
        bytes({27, 0xF7, 43, 10, 27});
        history.Journal()->Flush(); // ends the block right after the escape
        bytes({0xF7, 44, 10});
        history.Clear();
        bytes({45, 27});
        history.Journal()->Flush();
        bytes({0xF3, 46, 10});
    }
    TJournalFiles files(o.Folder);
    const THistoryIndex index = THistoryIndex::Build(files, files.Begin());
    ASSERT_EQ(index.SheetCount(), 2u);
    const auto out = o.Folder.parent_path() / "split-escape.out";
    const std::string journal = "--journal \"" + o.Folder.string() + "\" ";
    ASSERT_EQ(Render(journal + "--text --all \"" + out.string() + "\""), 0);
    EXPECT_EQ(Read(out), "A\nB\n\fCD\n");
    EXPECT_EQ(Read(out), SheetText(index, files, 0) + "\f" + SheetText(index, files, 1));
    ASSERT_EQ(Render(journal + "--text \"" + out.string() + "\""), 0);
    EXPECT_EQ(Read(out), "CD\n");
}

// Where the form feeds between sheets go, in --text --all with and without
// --timestamps: one sheet has none; each later sheet that prints text starts
// with one; a sheet that ends inside a line is ended first; empty sheets (a clear
// after a clear, a program start that printed nothing) take none.
TEST(RenderAll, SheetsArePartedByFormFeeds) {
    // 43 to 46 print A to D; 'c' is a clear, 's' a program start.
    const struct {
        const char* Name;
        const char* Events;
        const char* Text;
    } cases[] = {
        {"one_sheet", "A\nB\n", "A\nB\n"},
        {"two_sheets", "A\ncB\n", "A\n\fB\n"},
        {"a_program_start", "A\nsB\nC", "A\n\fB\nC"},
        {"a_sheet_ended_inside_a_line", "A\nBcC\n", "A\nB\n\fC\n"},
        {"empty_sheets_between", "A\ncccsscB\n", "A\n\fB\n"},
        {"empty_sheets_first", "csscA\n", "A\n"},
        {"three_sheets", "AcBcC\n", "A\n\fB\n\fC\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TJournalOptions o;
        o.Folder = Scratch(std::string("render-all-marks-") + c.Name);
        {
            std::optional<THistory> history(std::in_place, o, Glyphs());
            for (const char* e = c.Events; *e; ++e) {
                if (*e == 'c') {
                    history->Clear();
                } else if (*e == 's') {
                    history.reset();
                    history.emplace(o, Glyphs());
                } else {
                    history->Byte(*e == '\n' ? 10 : static_cast<std::uint8_t>(43 + (*e - 'A')));
                }
            }
        }
        const auto out = o.Folder.parent_path() / (std::string(c.Name) + ".txt");
        const std::string journal = "--journal \"" + o.Folder.string() + "\" ";
        ASSERT_EQ(Render(journal + "--text --all \"" + out.string() + "\""), 0);
        EXPECT_EQ(Read(out), c.Text);
        // With times: the same marks, each before its line's time.
        ASSERT_EQ(Render(journal + "--text --all --timestamps \"" + out.string() + "\""), 0);
        const std::string timed = Read(out);
        std::string untimed;
        for (std::size_t at = 0; at < timed.size();) {
            if (timed[at] == '\f')
                untimed += timed[at++];
            at += kLocalTimeWidth + 1; // "2026-12-24 14:05:31 "
            const std::size_t feed = std::min(timed.find('\n', at), timed.size() - 1);
            if (at <= feed)
                untimed += timed.substr(at, feed + 1 - at);
            at = feed + 1;
        }
        EXPECT_EQ(untimed, c.Text) << timed;
    }
}

TEST(RenderAll, AllGoesWithTheJournalAndAnOutputKind) {
    TJournalOptions o;
    o.Folder = Scratch("render-all-usage");
    {
        TLive live(Glyphs(), o);
        for (const auto& e : RandomEvents(3, 2000, false))
            live.Apply(e);
    }
    const auto out = o.Folder.parent_path() / "usage.png";
    const std::string journal = "--journal \"" + o.Folder.string() + "\" ";
    EXPECT_EQ(Render(journal + "--all \"" + out.string() + "\""), 2);
    EXPECT_EQ(Render("--text --all - \"" + out.string() + "\" </dev/null"), 2);
    EXPECT_EQ(Render(journal + "--sheet --all \"" + out.string() + "\""), 0);
    EXPECT_TRUE(std::filesystem::exists(out));
}

} // namespace
