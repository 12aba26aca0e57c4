// Test helpers for the journal: scratch folders in the build tree, random print
// streams with moves, clears and restarts, and the reference a very tall window
// would show (each sheet replayed through its own TPrintStream on a paper tall
// enough that nothing scrolls off).
#pragma once

#include "engine/GlyphSheet.h"
#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"
#include "journal/History.h"
#include "support/PaperRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

namespace lumetra::test {

// The tests' environment points the temporary folder into the build tree.
inline std::filesystem::path Scratch(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / "lumetra-journal-tests" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

struct TEvent {
    enum TKind { Byte, Advance, Clear, Restart } Kind;
    std::uint8_t Value = 0;
};

// A stream that looks like a calculator's (line-height command, characters, line
// feed) with everything else mixed in: lone and stray escapes, control bytes,
// carriage returns, long lines, Adv, clears and (if asked) program restarts.
inline std::vector<TEvent> RandomEvents(std::uint32_t seed, int count, bool restarts) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 999);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<TEvent> events;
    while (static_cast<int>(events.size()) < count) {
        const int p = pick(rng);
        if (p < 450)
            events.push_back({TEvent::Byte, static_cast<std::uint8_t>(32 + byte(rng) % 96)});
        else if (p < 520)
            events.push_back({TEvent::Byte, static_cast<std::uint8_t>(byte(rng))});
        else if (p < 620)
            events.push_back({TEvent::Byte, 10});
        else if (p < 760) {
            events.push_back({TEvent::Byte, 27});
            events.push_back({TEvent::Byte, static_cast<std::uint8_t>(0xF0 + byte(rng) % 8)});
        } else if (p < 780)
            events.push_back({TEvent::Byte, 27});
        else if (p < 800)
            events.push_back({TEvent::Byte, 13});
        else if (p < 830)
            events.push_back({TEvent::Advance});
        else if (p < 833)
            events.push_back({TEvent::Clear});
        else if (p < 835 && restarts)
            events.push_back({TEvent::Restart});
        else
            events.push_back({TEvent::Byte, static_cast<std::uint8_t>(32 + byte(rng) % 64)});
    }
    return events;
}

// The sheets a very tall window would have shown for `events`, each as a paper
// whose bottom rows are the sheet (bottom-aligned; the rows above are white).
struct TReference {
    std::vector<std::unique_ptr<TPaperStrip>> Sheets;
    // What the 529-row window showed at the end of each sheet.
    std::vector<std::vector<TPixel>> WindowAtEnd;

    // `keep`: how many of the last sheets to hold; the papers of earlier ones are
    // let go once the next sheet has started from their state (a history that
    // dropped its oldest sheets compares with the last ones only).
    TReference(const TGlyphSheet& glyphs, const std::vector<TEvent>& events,
               std::size_t keep = SIZE_MAX) {
        std::size_t i = 0;
        bool fresh = true;
        while (i <= events.size()) {
            // One sheet: up to the next clear or restart.
            std::size_t end = i;
            int moves = 1;
            while (end < events.size() && events[end].Kind != TEvent::Clear &&
                   events[end].Kind != TEvent::Restart) {
                moves += events[end].Kind == TEvent::Advance ||
                         (events[end].Kind == TEvent::Byte && events[end].Value == 27);
                ++end;
            }
            auto paper = std::make_unique<TPaperStrip>(kPaperHeight + kDotPixels * 8 * moves);
            TPaperStrip window;
            auto next = std::make_unique<TPrintStream>(glyphs, *paper);
            TPrintStream windowStream(glyphs, window);
            if (!fresh && !Streams.empty()) {
                const TPrintStream* previous = Streams.back().get();
                next->Restore(previous->State());
            }
            windowStream.Restore(next->State());
            for (std::size_t k = i; k < end; ++k) {
                if (events[k].Kind == TEvent::Advance) {
                    next->AdvanceLine();
                    windowStream.AdvanceLine();
                } else {
                    next->ProcessByte(events[k].Value);
                    windowStream.ProcessByte(events[k].Value);
                }
            }
            Sheets.push_back(std::move(paper));
            WindowAtEnd.push_back(lumetra::test::Linear(window));
            Streams.push_back(std::move(next));
            if (keep > 0 && Sheets.size() > keep) {
                const std::size_t gone = Sheets.size() - keep - 1;
                Streams[gone].reset();
                Sheets[gone].reset();
                WindowAtEnd[gone] = {};
            }
            if (end >= events.size())
                break;
            fresh = events[end].Kind == TEvent::Restart;
            i = end + 1;
        }
    }

    // The history strip for `index` (sheet heights from the index), rows of
    // kPaperWidth; sheets beyond the reference's are white.
    std::vector<TPixel> Strip(const THistoryIndex& index) const {
        std::vector<TPixel> out(static_cast<std::size_t>(index.Rows()) * kPaperWidth, kWhite);
        const std::size_t skip = Sheets.size() - std::min(Sheets.size(), index.SheetCount());
        for (std::size_t k = 0; k < index.SheetCount(); ++k) {
            const THistorySheet& s = index.Sheet(k);
            EXPECT_TRUE(Sheets[k + skip]) << "the reference let sheet " << k + skip << " go";
            if (!Sheets[k + skip])
                return out;
            const TPaperStrip& paper = *Sheets[k + skip];
            for (std::int64_t r = 0; r < s.Rows(); ++r)
                std::copy_n(paper.Row(static_cast<int>(paper.Height() - s.Rows() + r)), kPaperWidth,
                            out.begin() + (s.Row + r) * kPaperWidth);
            if (k + 1 < index.SheetCount())
                for (int r = 0; r < kTearRows; ++r)
                    for (int x = 0; x < kPaperWidth; ++x)
                        out[static_cast<std::size_t>(s.Row + s.Rows() + r) * kPaperWidth +
                            static_cast<std::size_t>(x)] = TearPixel(x, r);
        }
        return out;
    }

    std::vector<std::unique_ptr<TPrintStream>> Streams;
};

// The live window's side: the 529-row paper and the history, fed alike.
struct TLive {
    const TGlyphSheet& Glyphs;
    TJournalOptions Options;
    TPaperStrip Paper;
    TPrintStream Stream{Glyphs, Paper};
    std::unique_ptr<THistory> History;

    TLive(const TGlyphSheet& glyphs, TJournalOptions options)
        : Glyphs(glyphs), Options(std::move(options)) {
        Start();
    }
    void Start() {
        History.reset();
        Stream.ResetStream();
        Paper.ClearPaper();
        History = std::make_unique<THistory>(Options, Glyphs);
    }
    void Apply(const TEvent& e) {
        switch (e.Kind) {
        case TEvent::Byte:
            Stream.ProcessByte(e.Value);
            History->Byte(e.Value);
            break;
        case TEvent::Advance:
            Stream.AdvanceLine();
            History->Advance();
            break;
        case TEvent::Clear:
            Paper.ClearPaper();
            History->Clear();
            break;
        case TEvent::Restart:
            Start();
            break;
        }
    }
    std::vector<TPixel> Render(std::int64_t row, int rows) {
        std::vector<TPixel> out(static_cast<std::size_t>(rows) * kPaperWidth);
        History->Render(row, rows, out.data());
        return out;
    }
};

} // namespace lumetra::test
