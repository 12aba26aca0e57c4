// The system calls under the output writer (OutputFile.cpp): one implementation
// per platform, OutputFilePosix.cpp and OutputFileWin32.cpp. The writer decides
// what to do with a name; these do it with the system's handles and throw
// TOutputError in the system's words. Used only by the writer, on its thread.
#pragma once

#include "OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>

namespace lumetra::output {

// An open file, device or socket: a descriptor on POSIX, a HANDLE on Windows.
// Owns it and closes it when destroyed.
class TSystemFile {
  public:
    TSystemFile() = default;
    explicit TSystemFile(std::intptr_t native) : FNative(native) {}
    ~TSystemFile() { Close(); }
    TSystemFile(TSystemFile&& other) noexcept : FNative(other.FNative) { other.FNative = kNone; }
    TSystemFile& operator=(TSystemFile&& other) noexcept {
        if (this != &other) {
            Close();
            FNative = std::exchange(other.FNative, kNone);
        }
        return *this;
    }
    TSystemFile(const TSystemFile&) = delete;
    TSystemFile& operator=(const TSystemFile&) = delete;

    explicit operator bool() const { return FNative != kNone; }
    std::intptr_t Native() const { return FNative; }

    // Writes all of it.
    void Write(const char* data, std::size_t size);
    // From here writes take only what the reader can take now (a FIFO, socket or
    // device); on Windows they wait as before.
    void WithoutWaiting();
    // Writes what can be written now of it, once WithoutWaiting(): how much (none
    // when the reader is behind).
    std::size_t WriteSome(const char* data, std::size_t size);
    // Reads up to `size` bytes from `offset` on: how many (none at the end).
    std::size_t ReadAt(std::uint64_t offset, char* data, std::size_t size);
    // Writes everything in `from`, read from its start.
    void CopyFrom(TSystemFile& from);
    // The file's size now.
    std::uint64_t Size();
    // Makes room for `size` bytes before anything is written, where the system
    // can, so that a full disk fails before the old contents are touched.
    void Reserve(std::uint64_t size);
    // Ends the file after `size` bytes.
    void Truncate(std::uint64_t size);
    // Waits until what was written is on the disk.
    void Flush();
    // Closes, throwing when the system reports that the last writes failed.
    void CloseChecked();
    // Closes, whatever the system says.
    void Close() noexcept;

  private:
    // -1 is no descriptor on POSIX and INVALID_HANDLE_VALUE on Windows.
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t FNative = kNone;
};

// What stood under a name when the writer looked.
struct TTarget {
    enum { Missing, File, Direct } Kind = Missing;
    std::uint64_t Links = 1;
    // POSIX: the stat mode, owner and group, which a file that replaces it takes.
    std::uint32_t Mode = 0;
    std::uint32_t Owner = 0;
    std::uint32_t Group = 0;
};

// Looks at `name`. Throws for a folder or a file we may not write (refused), or
// when the system cannot say.
TTarget Examine(const std::filesystem::path& name);

// Throws when the system would not follow the link `link` for this program
// either. POSIX: a link in a sticky folder that everyone may write (as /tmp),
// whose owner is neither this program's user nor the folder's owner (the rule
// of Linux's fs.protected_symlinks, kept whatever the system's setting).
// Windows has no such folders: nothing is refused.
void CheckMayFollow(const std::filesystem::path& link);

// Opens a device or FIFO for writing, or connects to a socket; a FIFO as `fifo`
// says.
TSystemFile OpenDirect(const std::filesystem::path& name, const TTarget& target, TFifoOpen fifo);

// Opens an existing file for writing from its start, to overwrite it.
TSystemFile OpenExisting(const std::filesystem::path& name);

// Creates a new file for reading and writing that only we may use where
// `ownerOnly` (it is given a mode later or is ours alone), else with the
// ordinary mode for new files. None when the name is taken; throws otherwise.
TSystemFile CreateNew(const std::filesystem::path& name, bool ownerOnly);

// Gives the new file `file` what `old` had that a replacement must keep. False
// when the system does not let us.
bool KeepOwnerAndMode(TSystemFile& file, const TTarget& old);

// Puts the complete file `from` in place of `to`, over `existing` when there
// was one.
void MoveOver(const std::filesystem::path& from, const std::filesystem::path& to, bool existing);

// The folder for files of ours that are copied at the end.
std::filesystem::path TemporaryFolder();

// The error for a name that stays taken.
TOutputError NameTaken();

// Runs `write` to a FIFO or socket so that a reader who has gone fails the write
// instead of ending the program.
void WithoutBrokenPipeSignal(const std::function<void()>& write);

} // namespace lumetra::output
