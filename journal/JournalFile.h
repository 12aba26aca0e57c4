// Opening the journal's files, the one place that differs per platform
// (JournalFilePosix.cpp, JournalFileWin32.cpp).
//
// Every segment file the journal reads or writes is opened here, by the reading
// side (TJournalFiles, on whichever thread reads) and by the journal's writer
// thread. Only a regular file in the folder itself is ever opened: a FIFO, a
// device or a directory that has a segment's name is refused without waiting
// for it, so that nothing in the folder can block a reader or a writer, and a
// link (a symbolic link; on Windows any reparse point) is never followed, so
// that nothing in the folder can lead a reader or a writer out of it. The
// caller owns the returned file and closes it with std::fclose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace lumetra {

enum class TJournalFileMode {
    Read,  // an existing file, from its start
    Create // a new file; refused when anything has the name already (a link too)
};

// What a refusal says of a link with the file's name.
inline constexpr const char* kLinkNotFollowed = "a link, not followed";

// The open file, or null with the reason in `whyNot`.
std::FILE* OpenJournalFile(const std::filesystem::path& path, TJournalFileMode mode,
                           std::string& whyNot);

// Moves a file opened for reading to byte `offset` (64-bit on every platform).
bool SeekJournalFile(std::FILE* file, std::uint64_t offset);

// The bytes an unprivileged program may still write on the disk that holds
// `folder`; false when the system cannot say.
bool FreeDiskBytes(const std::filesystem::path& folder, std::uint64_t& bytes);

// A path as UTF-8 text for messages, whatever letters its folder names hold.
std::string PathText(const std::filesystem::path& path);

} // namespace lumetra
