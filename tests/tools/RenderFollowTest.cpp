// lumetra-render --journal DIR --follow --text [--timestamps] -, against a
// journal the real history writes while the tool runs: every line printed after
// it started, exactly once and in order, through clears, a program start and
// segments dropped from the front; SIGTERM ends it with exit 0 after it wrote
// what the files held; a removed folder ends it with a message; and --follow
// outside its use is a usage error.
#include "engine/TextCodec.h"
#include "journal/HistoryFixture.h"
#include "journal/JournalTimes.h"

#include "RenderRun.h"
#include "ToolProcess.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace lumetra;
using namespace lumetra::test;

namespace {

std::vector<std::string> FollowArgs(const std::filesystem::path& folder, bool timestamps) {
    std::vector<std::string> args{"--journal", folder.string(), "--follow", "--text"};
    if (timestamps)
        args.push_back("--timestamps");
    args.push_back("-");
    return args;
}

constexpr std::uint64_t kDay = 1798106400000ull; // 2026-12-24 10:00 UTC

TEST(RenderFollow, EveryLineOnceInOrderThroughRotationAndSigtermEndsIt) {
    const struct {
        const char* Name;
        bool Timestamps;
        int Signal; // that ends it
    } cases[] = {{"text", false, SIGTERM}, {"timestamps", true, SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto now = std::make_shared<std::uint64_t>(kDay);
        TJournalOptions o;
        o.Folder = Scratch(std::string("render-follow-") + c.Name);
        o.SegmentBytes = 8 * 1024;
        o.LimitBytes = 32 * 1024;
        o.FlushMs = 20;
        o.Clock = [now] { return *now; };
        std::optional<THistory> history(std::in_place, o, Glyphs());
        int number = 0;
        std::string expected;
        const auto print = [&](int lines) {
            for (int i = 0; i < lines; ++i) {
                char text[32];
                std::snprintf(text, sizeof text, "LINE %05d", number++);
                const auto bytes = EncodeText(text, 8, false);
                for (const std::uint8_t b : *bytes)
                    history->Byte(b);
                if (c.Timestamps)
                    expected += FormatLocalTime(*now) + " ";
                expected += std::string(text) + "\n";
            }
        };
        print(50); // before the tool starts: not in its output
        history->Journal()->Flush();
        TTool tool(LUMETRA_RENDER_EXE, FollowArgs(o.Folder, c.Timestamps));
        ASSERT_TRUE(tool.ReadUntil([&] { return tool.Err.find("following") != std::string::npos; }))
            << tool.Err;
        expected.clear();
        // Batches well inside the size limit, each waited for in the output: no
        // segment can be dropped before the tool has read it.
        for (int batch = 0; batch < 50; ++batch) {
            *now += 1000;
            if (batch == 15) {
                history->Clear();
                expected += '\f';
            }
            if (batch == 30) {
                history.reset(); // the program ends and starts again
                history.emplace(o, Glyphs());
                expected += '\f';
            }
            print(80);
            ASSERT_TRUE(tool.ReadUntilOut(expected.substr(expected.size() - 12)))
                << "batch " << batch << ": " << tool.Err;
        }
        EXPECT_GT(TJournalFiles(o.Folder).Begin(), 0u) << "no segment was dropped";
        // Written out, then the signal: the tool writes it before it ends.
        *now += 1000;
        print(40);
        history->Journal()->Flush();
        tool.Signal(c.Signal);
        EXPECT_EQ(tool.Wait(), 0) << tool.Err;
        EXPECT_TRUE(tool.Out == expected) << "the output differs from what was printed";
        EXPECT_EQ(tool.Err.find("dropped"), std::string::npos) << tool.Err;
    }
}

// Held stopped while the journal drops segments it has not read: once it goes
// on it says so and follows on from the first whole line of the oldest segment
// kept: every line it writes whole, once and in order, up to the last printed.
TEST(RenderFollow, SegmentsDroppedBeforeTheyWereReadAreSaidAndPassedOver) {
    TJournalOptions o;
    o.Folder = Scratch("render-follow-dropped");
    o.SegmentBytes = 8 * 1024;
    o.LimitBytes = 32 * 1024;
    o.FlushMs = 20;
    std::optional<THistory> history(std::in_place, o, Glyphs());
    history->Journal()->Flush();
    TTool tool(LUMETRA_RENDER_EXE, FollowArgs(o.Folder, false));
    ASSERT_TRUE(tool.ReadUntil([&] { return tool.Err.find("following") != std::string::npos; }));
    tool.Signal(SIGSTOP);
    int number = 0;
    const auto print = [&](int lines) {
        for (int i = 0; i < lines; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "LINE %05d", number++);
            const auto bytes = EncodeText(text, 8, false);
            for (const std::uint8_t b : *bytes)
                history->Byte(b);
        }
    };
    print(8000); // about three times the limit
    history->Journal()->Flush();
    ASSERT_GT(TJournalFiles(o.Folder).Begin(), 0u);
    tool.Signal(SIGCONT);
    ASSERT_TRUE(tool.ReadUntilOut("LINE 07999\n")) << tool.Err;
    tool.Signal(SIGTERM);
    EXPECT_EQ(tool.Wait(), 0) << tool.Err;
    EXPECT_NE(tool.Err.find("were dropped before they were read"), std::string::npos) << tool.Err;
    // Whole lines, each after the one before, ending with the last.
    int last = -1, lines = 0;
    for (std::size_t at = 0; at < tool.Out.size();) {
        const std::size_t feed = tool.Out.find('\n', at);
        ASSERT_NE(feed, std::string::npos);
        const std::string line = tool.Out.substr(at, feed - at);
        ASSERT_EQ(line.size(), 10u) << line;
        ASSERT_EQ(line.substr(0, 5), "LINE ") << line;
        const int n = std::stoi(line.substr(5));
        ASSERT_GT(n, last) << line;
        last = n;
        ++lines;
        at = feed + 1;
    }
    EXPECT_EQ(last, 7999);
    EXPECT_LT(lines, 8000) << "nothing was lost, so nothing was dropped unread";
}

TEST(RenderFollow, TheFolderRemovedEndsItWithAMessage) {
    TJournalOptions o;
    o.Folder = Scratch("render-follow-removed");
    o.FlushMs = 20;
    std::optional<THistory> history(std::in_place, o, Glyphs());
    history->Journal()->Flush();
    TTool tool(LUMETRA_RENDER_EXE, FollowArgs(o.Folder, false));
    ASSERT_TRUE(tool.ReadUntil([&] { return tool.Err.find("following") != std::string::npos; }));
    const auto bytes = EncodeText("LAST", 8, false);
    for (const std::uint8_t b : *bytes)
        history->Byte(b);
    ASSERT_TRUE(tool.ReadUntilOut("LAST\n"));
    history.reset();
    std::filesystem::remove_all(o.Folder);
    EXPECT_EQ(tool.Wait(), 1);
    EXPECT_NE(tool.Err.find("is gone"), std::string::npos) << tool.Err;
    EXPECT_EQ(tool.Out, "LAST\n");
}

// The folder emptied and a new program start in it: the journal's positions
// begin again below where the tool was; it says so and follows the new one from
// its start, a form feed before its first line.
TEST(RenderFollow, AJournalBegunAnewIsFollowedFromItsStart) {
    TJournalOptions o;
    o.Folder = Scratch("render-follow-anew");
    o.FlushMs = 20;
    std::optional<THistory> history(std::in_place, o, Glyphs());
    history->Journal()->Flush();
    TTool tool(LUMETRA_RENDER_EXE, FollowArgs(o.Folder, false));
    ASSERT_TRUE(tool.ReadUntil([&] { return tool.Err.find("following") != std::string::npos; }));
    std::string expected;
    const auto print = [&](const std::string& text) {
        const auto bytes = EncodeText(text, 8, false);
        for (const std::uint8_t b : *bytes)
            history->Byte(b);
        expected += text + "\n";
    };
    for (int i = 0; i < 200; ++i)
        print("OLD " + std::to_string(i));
    ASSERT_TRUE(tool.ReadUntilOut("OLD 199\n"));
    history.reset();
    for (const auto& entry : std::filesystem::directory_iterator(o.Folder))
        std::filesystem::remove_all(entry.path());
    history.emplace(o, Glyphs());
    expected += '\f';
    print("NEW");
    ASSERT_TRUE(tool.ReadUntilOut("NEW\n")) << tool.Err;
    tool.Signal(SIGTERM);
    EXPECT_EQ(tool.Wait(), 0) << tool.Err;
    EXPECT_EQ(tool.Out, expected);
    EXPECT_NE(tool.Err.find("begun anew"), std::string::npos) << tool.Err;
}

TEST(RenderFollow, FollowGoesWithTheJournalTextAndStandardOutput) {
    TJournalOptions o;
    o.Folder = Scratch("render-follow-usage");
    { THistory history(o, Glyphs()); }
    const std::string journal = "--journal \"" + o.Folder.string() + "\" ";
    const struct {
        const char* Name;
        std::string Args;
        int Exit;
    } cases[] = {
        {"without_text", journal + "--follow -", 2},
        {"without_journal", "--follow --text - -", 2},
        {"into_a_file", journal + "--follow --text out.txt", 2},
        {"with_all", journal + "--follow --text --all -", 2},
        {"with_since", journal + "--follow --text --since 2026-12-24 -", 2},
        {"no_journal", "--journal \"" + (o.Folder / "none").string() + "\" --follow --text -", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Render(c.Args + " </dev/null"), c.Exit);
    }
}

} // namespace
