// The journal the history benchmarks read: calculator-like lines (line height, 4 to
// 20 characters, line feed) written by the real journal writer until `total` bytes
// are received, in one session.
#pragma once

#include "journal/Journal.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// Returns the bytes received, or 0 (with the reason on standard error) when the
// journal cannot be opened.
inline std::uint64_t WriteBenchJournal(const std::filesystem::path& folder, std::uint64_t total) {
    lumetra::TJournalOptions options;
    options.Folder = folder;
    options.LimitBytes = total * 2;
    std::string why;
    auto journal = lumetra::TJournal::Open(options, why);
    if (!journal) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 0;
    }
    journal->BeginSession(0);
    std::uint64_t sent = 0;
    for (std::uint64_t line = 0; sent < total; ++line) {
        journal->AppendByte(27);
        journal->AppendByte(0xF7);
        sent += 3;
        for (std::uint64_t i = 0; i < 4 + line % 17 && sent < total; ++i, ++sent)
            journal->AppendByte(static_cast<std::uint8_t>(32 + (line * 7 + i * 13) % 64));
        journal->AppendByte(10);
    }
    journal->Flush();
    return sent;
}
