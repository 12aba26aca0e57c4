// Writes the journal_fuzz target's seeds: journals the program itself writes
// (through THistory, as the window does), each folder turned into the target's
// input format. Usage: journal_fuzz_seeds OUTPUT-FOLDER
#include "engine/GlyphSheet.h"
#include "journal/History.h"
#include "journal/JournalFormat.h"
#include "journal/JournalSource.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

struct TSeed {
    const char* Name;
    int Sessions;
    int Lines;
    std::uint64_t SegmentBytes;
    std::uint64_t LimitBytes;
};

// Lines of text in two heights, some Adv and a clear in each session.
void Print(THistory& history, int lines) {
    for (int i = 0; i < lines; ++i) {
        history.Byte(27);
        history.Byte(i % 3 ? 0xF7 : 0xF3);
        for (int c = 0; c < 1 + i % 7; ++c)
            history.Byte(static_cast<std::uint8_t>(0x21 + (i * 5 + c) % 90));
        history.Byte(10);
        if (i % 5 == 4)
            history.Advance();
        if (i == lines / 2)
            history.Clear();
        if (i % 3 == 0)
            history.Journal()->Flush(); // a block of its own, and old segments go
    }
}

// The folder as the target's input: each segment an entry, named by its base
// or as the one after the previous.
std::vector<std::uint8_t> AsInput(const fs::path& folder) {
    std::vector<std::uint8_t> input;
    TJournalFiles files(folder);
    std::uint64_t end = UINT64_MAX;
    for (const auto& s : files.Segments()) {
        std::ifstream in(folder / SegmentFileName(s.Base), std::ios::binary);
        const std::vector<std::uint8_t> content{std::istreambuf_iterator<char>(in),
                                                std::istreambuf_iterator<char>()};
        const bool after = s.Base == end;
        input.push_back(after ? 0 : 3);
        input.push_back(static_cast<std::uint8_t>(content.size()));
        input.push_back(static_cast<std::uint8_t>(content.size() >> 8));
        if (!after)
            for (int i = 0; i < 8; ++i)
                input.push_back(static_cast<std::uint8_t>(s.Base >> (8 * i)));
        input.insert(input.end(), content.begin(), content.end());
        end = s.Base + content.size();
    }
    return input;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: journal_fuzz_seeds OUTPUT-FOLDER\n");
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    const TGlyphSheet glyphs;
    const TSeed seeds[] = {
        {"one-session", 1, 12, 0, 64 << 20},
        {"three-sessions", 3, 10, 400, 64 << 20},
        {"many-segments", 2, 40, 300, 64 << 20},
        {"oldest-dropped", 2, 60, 300, 1200},
    };
    for (const TSeed& seed : seeds) {
        const fs::path folder = out / (std::string(seed.Name) + ".journal");
        fs::remove_all(folder);
        TJournalOptions options;
        options.Folder = folder;
        options.SegmentBytes = seed.SegmentBytes;
        options.LimitBytes = seed.LimitBytes;
        options.FlushMs = 100000;
        for (int s = 0; s < seed.Sessions; ++s) {
            THistory history(options, glyphs);
            Print(history, seed.Lines);
        }
        const std::vector<std::uint8_t> input = AsInput(folder);
        fs::remove_all(folder);
        const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
            std::ofstream(out / ("seed-" + name), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        };
        write(seed.Name, input);
        if (seed.Sessions != 1)
            continue;
        // The same folder with links among its files (the target's entries of
        // kind 5, each with no content): as the next segment to the file
        // outside, the lock to nothing outside, a segment's name to the
        // previous file; then as the next segment to nothing outside and the
        // lock to the file outside.
        for (const auto& links :
             {std::vector<std::uint8_t>{0x45, 0x65, 0x75}, std::vector<std::uint8_t>{0x55, 0xE5}}) {
            std::vector<std::uint8_t> linked = input;
            for (const std::uint8_t what : links)
                linked.insert(linked.end(), {what, 0, 0});
            write(std::string(seed.Name) + "-links-" + std::to_string(links.size()), linked);
        }
    }
    return 0;
}
