// lumetra-render --journal DIR with times: --timestamps before each line (blank
// where an older journal knows none), --since and --until cutting --text, --raw
// and --sheet (before, after and inside everything, across program starts and a
// tear), and times that are not times refused as usage errors.
#include "engine/TextCodec.h"
#include "journal/DamageHelpers.h"
#include "journal/HistoryFixture.h"
#include "journal/JournalTimes.h"

#include "RenderRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace lumetra;
using namespace lumetra::test;

namespace {

constexpr std::uint64_t kMinute = 60 * 1000;
constexpr std::uint64_t kDay = 1798106400000ull; // 2026-12-24 10:00 UTC

struct TPrinted {
    std::string Text; // with its newline
    std::optional<std::uint64_t> Time;
    bool SheetStart = false; // the first line of a program start or after a clear
};

// A journal of an earlier version (no times), then two program starts with a
// clock the test sets: a line a minute, a clear in the first.
struct TTimedJournal {
    TJournalOptions Options;
    std::vector<TPrinted> Lines; // in order; a clear does not show in text
    std::shared_ptr<std::uint64_t> Now = std::make_shared<std::uint64_t>(0);

    explicit TTimedJournal(const std::string& name) {
        Options.Folder = Scratch(name);
        std::vector<std::uint8_t> old = Sealed(TRecordKind::Session, {0, 0, 0, 0, 0, 0, 0, 0});
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 3; ++i)
            Append(bytes, Line("OLD " + std::to_string(i), std::nullopt, i == 0));
        Append(old, Sealed(TRecordKind::Bytes, bytes));
        PutFile(Options.Folder / SegmentFileName(0), old);
        Options.Clock = [now = Now] { return *now; };
        Session(kDay, 6, 3);
        Session(kDay + 120 * kMinute, 4, -1);
    }

    std::vector<std::uint8_t> Line(const std::string& text, std::optional<std::uint64_t> time,
                                   bool sheetStart) {
        Lines.push_back({text + "\n", time, sheetStart});
        return *EncodeText(text, 8, false);
    }

    // `count` lines a minute apart from `start`, a clear before line `clearAt`.
    void Session(std::uint64_t start, int count, int clearAt) {
        TLive live(Glyphs(), Options);
        for (int i = 0; i < count; ++i) {
            *Now = start + static_cast<std::uint64_t>(i) * kMinute + 400;
            if (i == clearAt)
                live.Apply({TEvent::Clear});
            const std::uint64_t t = *Now;
            char name[32];
            std::snprintf(name, sizeof name, "LINE %02d", static_cast<int>(Lines.size()));
            for (const std::uint8_t b : Line(name, t, i == 0 || i == clearAt))
                live.Apply({TEvent::Byte, b});
        }
    }

    // With `marks`, a form feed starts each later sheet, as in --text.
    std::string Text(std::size_t from, std::size_t to, bool timestamps = false,
                     bool marks = true) const {
        std::string text;
        for (std::size_t i = from; i < to && i < Lines.size(); ++i) {
            if (marks && i > from && Lines[i].SheetStart)
                text += '\f'; // a later sheet's first line
            if (timestamps)
                text += (Lines[i].Time ? FormatLocalTime(*Lines[i].Time)
                                       : std::string(kLocalTimeWidth, ' ')) +
                        " ";
            text += Lines[i].Text;
        }
        return text;
    }
    std::string Journal() const { return "--journal \"" + Options.Folder.string() + "\" "; }
};

// "2026-12-24 10:03:00" for the minute line `i` was printed in, as typed.
std::string Typed(std::uint64_t ms) {
    std::string typed(1, '"');
    typed += FormatLocalTime(ms / kMinute * kMinute);
    typed += '"';
    return typed;
}

TEST(RenderTimes, TimestampsBeginEveryLineAndAreBlankWhereUnknown) {
    TTimedJournal journal("render-timestamps");
    const auto out = journal.Options.Folder.parent_path() / "timestamps.txt";
    const std::string to = " \"" + out.string() + "\"";
    ASSERT_EQ(Render(journal.Journal() + "--text --all --timestamps" + to), 0);
    EXPECT_EQ(Read(out), journal.Text(0, journal.Lines.size(), true));
    // Without --all: the last sheet, the second program start.
    ASSERT_EQ(Render(journal.Journal() + "--text --timestamps" + to), 0);
    EXPECT_EQ(Read(out), journal.Text(9, journal.Lines.size(), true));
    // The times are not in the text without --timestamps.
    ASSERT_EQ(Render(journal.Journal() + "--text --all" + to), 0);
    EXPECT_EQ(Read(out), journal.Text(0, journal.Lines.size()));
}

TEST(RenderTimes, SinceAndUntilCutTheLinesOfThatTime) {
    TTimedJournal journal("render-cuts");
    const auto& lines = journal.Lines; // 0-2 untimed, 3-5 | clear | 6-8, restart, 9-12
    const auto at = [&](std::size_t i) { return Typed(*lines[i].Time); };
    const struct {
        const char* Name;
        std::string Args;
        std::size_t From, To; // the lines expected
    } cases[] = {
        {"since before everything", "--all --since 2026-01-01", 3, 13},
        {"until before everything: the lines of no time before", "--all --until 2026-01-01", 0, 3},
        {"since after everything", "--all --since 2027-06-01", 0, 0},
        {"until after everything", "--all --until 2027-06-01", 0, 13},
        {"inside a sheet", "--all --since " + at(4) + " --until " + at(5), 4, 5},
        {"the same minute, to the second", "--all --since " + at(4) + " --until " + at(4), 0, 0},
        {"across the tear", "--all --since " + at(5) + " --until " + at(8), 5, 8},
        {"across program starts", "--all --since " + at(7) + " --until " + at(11), 7, 11},
        {"since alone", "--all --since " + at(10), 10, 13},
        {"without --all, in the last sheet", "--since " + at(4) + " --until " + at(11), 9, 11},
        {"T for the space", "--all --since 2026-01-01T00:00 --until " + at(4), 3, 4},
    };
    const auto out = journal.Options.Folder.parent_path() / "cut.txt";
    const std::string to = " \"" + out.string() + "\"";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Render(journal.Journal() + "--text " + c.Args + to), 0);
        EXPECT_EQ(Read(out), journal.Text(c.From, c.To));
        // --raw cuts the same lines: its bytes read as that text.
        ASSERT_EQ(Render(journal.Journal() + "--raw " + c.Args + to), 0);
        const std::string raw = Read(out);
        EXPECT_EQ(Transcript({raw.begin(), raw.end()}), journal.Text(c.From, c.To, false, false));
    }
    // --sheet draws the lines cut, and fails when there are none.
    const auto png = journal.Options.Folder.parent_path() / "cut.png";
    const std::string toPng = " \"" + png.string() + "\"";
    EXPECT_EQ(
        Render(journal.Journal() + "--sheet --all --since " + at(5) + " --until " + at(8) + toPng),
        0);
    EXPECT_TRUE(std::filesystem::exists(png));
    std::filesystem::remove(png);
    EXPECT_EQ(Render(journal.Journal() + "--sheet --since 2027-06-01" + toPng), 1);
    EXPECT_FALSE(std::filesystem::exists(png));
}

TEST(RenderTimes, TimesThatAreNotTimesAreUsageErrors) {
    TTimedJournal journal("render-time-usage");
    const auto out = journal.Options.Folder.parent_path() / "usage.txt";
    const std::string to = " \"" + out.string() + "\"";
    const std::string cases[] = {
        "--text --since 2026-13-01",
        "--text --until \"2026-12-24 25:00\"",
        "--text --since yesterday",
        "--text --since \"2026-12-24 10:00:00 \"",
        "--text --since",
        "--sheet --timestamps",
        "--raw --timestamps",
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Render(journal.Journal() + args + to), 2);
    }
    // Without a journal there are no times.
    EXPECT_EQ(Render("--text --timestamps - " + to.substr(1) + " </dev/null"), 2);
    EXPECT_EQ(Render("--text --since 2026-12-24 - " + to.substr(1) + " </dev/null"), 2);
}

} // namespace
