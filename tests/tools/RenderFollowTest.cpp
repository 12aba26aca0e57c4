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
    } cases[] = {{"text", false}, {"timestamps", true}};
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
        // Written out, then SIGTERM: the tool writes it before it ends.
        *now += 1000;
        print(40);
        history->Journal()->Flush();
        tool.Signal(SIGTERM);
        EXPECT_EQ(tool.Wait(), 0) << tool.Err;
        EXPECT_TRUE(tool.Out == expected) << "the output differs from what was printed";
        EXPECT_EQ(tool.Err.find("dropped"), std::string::npos) << tool.Err;
    }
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
