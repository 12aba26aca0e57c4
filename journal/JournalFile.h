// Opening the journal's files, the one place that differs per platform
// (JournalFilePosix.cpp, JournalFileWin32.cpp).
//
// Every segment file the journal reads or appends to is opened here, by the
// reading side (TJournalFiles, on whichever thread reads) and by the journal's
// writer thread. Only a regular file is ever opened: a FIFO, a device or a
// directory that has a segment's name (or a symlink to one) is refused without
// waiting for it, so that nothing in the folder can block a reader or a writer.
// The caller owns the returned file and closes it with std::fclose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace lumetra {

enum class TJournalFileMode {
    Read,  // an existing file, from its start
    Append // created if missing; every write goes to its end
};

// The open file, or null with the reason in `whyNot`.
std::FILE* OpenJournalFile(const std::filesystem::path& path, TJournalFileMode mode,
                           std::string& whyNot);

// Moves a file opened for reading to byte `offset` (64-bit on every platform).
bool SeekJournalFile(std::FILE* file, std::uint64_t offset);

// A path as UTF-8 text for messages, whatever letters its folder names hold.
std::string PathText(const std::filesystem::path& path);

} // namespace lumetra
