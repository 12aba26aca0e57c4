// lumetra-render --journal DIR --all: --text and --raw are every sheet's, oldest
// first, one after the other (lines long and short, escapes left waiting across
// chunks, clears and program starts, rotation); --sheet is the whole strip; and
// --all alone or without --journal is a usage error.
#include "engine/TextCodec.h"
#include "journal/HistoryFixture.h"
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
            text += SheetText(index, files, k);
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
    EXPECT_EQ(Read(out), "A\nB\nCD\n");
    EXPECT_EQ(Read(out), SheetText(index, files, 0) + SheetText(index, files, 1));
    ASSERT_EQ(Render(journal + "--text \"" + out.string() + "\""), 0);
    EXPECT_EQ(Read(out), "CD\n");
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
