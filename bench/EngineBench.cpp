// ProcessByte throughput on a realistic listing: each line is escape, line
// height 8, up to 20 characters, line feed. On the window's paper, and on the
// paper that draws late (lumetra-render's), drawn at the end of each pass.
#include "engine/DeferredPaper.h"
#include "engine/PrintStream.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// The fixed seed gives both benchmarks the same bytes, so their figures can be compared. A line
// takes 7 to 23 bytes, 15 on average, so 10,000 lines come to about 150,000 bytes.
std::vector<std::uint8_t> ListingStream(std::size_t lines) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> length(4, 20);
    std::uniform_int_distribution<int> glyph(32, 95);
    std::vector<std::uint8_t> stream;
    for (std::size_t i = 0; i < lines; ++i) {
        stream.push_back(27);
        stream.push_back(0xF7);
        // The length is drawn once, when the loop starts. Characters stay within 32 to 95, so none
        // can be taken for an escape or a line feed.
        for (int n = length(random); n > 0; --n)
            stream.push_back(static_cast<std::uint8_t>(glyph(random)));
        stream.push_back(10);
    }
    return stream;
}

void ProcessListing(benchmark::State& state) {
    const std::vector<std::uint8_t> stream = ListingStream(10000);
    const lumetra::TGlyphSheet sheet;
    lumetra::TPaperStrip paper(static_cast<int>(state.range(0)));
    lumetra::TPrintStream interpreter(sheet, paper);
    interpreter.ResetStream();
    paper.ClearPaper();
    // Only this loop is timed. The paper is not cleared between passes, so later passes print onto
    // what earlier ones left.
    for (auto _ : state) {
        for (std::uint8_t b : stream)
            interpreter.ProcessByte(b);
        // Makes the compiler assume memory is read here, so it cannot drop the pass's writes.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void ProcessListingDeferred(benchmark::State& state) {
    const std::vector<std::uint8_t> stream = ListingStream(10000);
    const lumetra::TGlyphSheet sheet;
    lumetra::TDeferredPaper paper(static_cast<int>(state.range(0)));
    lumetra::TBasicPrintStream<lumetra::TDeferredPaper> interpreter(sheet, paper);
    interpreter.ResetStream();
    paper.ClearPaper();
    for (auto _ : state) {
        for (std::uint8_t b : stream)
            interpreter.ProcessByte(b);
        // Drawing stays inside the timed loop, otherwise the postponed work would go unmeasured.
        benchmark::DoNotOptimize(paper.Draw().Row(0));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

} // namespace

// Each Arg reaches the paper's constructor through state.range(0).
BENCHMARK(ProcessListing)->Arg(529)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ProcessListingDeferred)->Arg(529)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
