// Writing a file the user named: the tools' outputs, the window's saves and
// exports, and the settings file. What is under the name decides how:
//
//   nothing, or a regular file  the new contents go to a new file beside it, which
//                               takes the old file's mode and owner and is renamed
//                               over it once complete: a failure leaves the old file
//                               as it was and no new one. Where a new file could not
//                               keep them (a folder we may not write, an owner we
//                               cannot give) or the file has other names (hard
//                               links), the file itself is overwritten at the end.
//   a device, FIFO or socket    written directly, as a shell's ">" does (a FIFO
//                               waits for its reader unless the caller may not
//                               wait; a socket is connected to); nothing is
//                               created beside it and nothing renamed.
//   a symbolic link             followed, anew for every output; the file it leads
//                               to is written as above and the link stays. Not
//                               where the system would not follow it either: in a
//                               shared sticky folder (as /tmp), another user's link
//                               (not the folder owner's) is refused.
//   a folder, a read-only file  refused.
//
// Any thread; an object is used by one thread at a time. The object owns its
// descriptors and its temporary file, which it removes unless committed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace lumetra {

// Why an output could not be written, in the system's words ("No space left on
// device", "Permission denied"); the caller names the file.
struct TOutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How a FIFO under the name is opened: waiting for its reader, as a shell's ">"
// does (the tools), or at once, failing when nothing reads it (the window, whose
// thread must not stop). Windows has no such wait.
enum class TFifoOpen { WaitForReader, ReaderMustBeThere };

class TOutputFile {
  public:
    // Looks at what is under `name` and makes ready to write it (a FIFO is opened
    // here, as `fifo` says). Throws TOutputError.
    explicit TOutputFile(const std::filesystem::path& name,
                         TFifoOpen fifo = TFifoOpen::WaitForReader);
    // Without Commit, the temporary file is removed and a file under the name is
    // left as it was (what went to a device or FIFO is gone all the same).
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Adds bytes to the new contents. Throws TOutputError.
    void Write(const void* data, std::size_t size);

    // For a writer that needs a file name rather than bytes (Qt's PDF printer): a
    // temporary file of ours whose contents at Commit are the new contents. Beside
    // the target where it is renamed into place, else in the temporary folder.
    // Use either this or Write, not both.
    const std::filesystem::path& StagingName();

    // Puts the new contents in place. Throws TOutputError, with a file under the
    // name as it was.
    void Commit();

    // Write and Commit for a thread that must not wait (the window's, which
    // serves its events meanwhile): a device, FIFO or socket under the name takes
    // bytes only as fast as its reader reads them, and these take only what it
    // takes now. WriteSome adds up to `size` bytes and says how many it took (all
    // for a file; fewer, perhaps none, while the reader is behind); CommitSome
    // goes as far as it can and says whether it is done. While the reader is
    // behind, WaitHandle() is the descriptor to wait on until it can take more;
    // -1 for a file, whose writes never wait. On Windows both wait as Write and
    // Commit do. Throws TOutputError. Use either these or Write and Commit.
    std::size_t WriteSome(const void* data, std::size_t size);
    bool CommitSome();
    std::intptr_t WaitHandle() const;

    // The file written: the end of the name's symbolic links.
    const std::filesystem::path& Target() const;

    struct TState;

  private:
    std::unique_ptr<TState> F;
};

// The whole of `data` as the new contents of `name`, as TOutputFile writes them.
void WriteOutputFile(const std::filesystem::path& name, const void* data, std::size_t size,
                     TFifoOpen fifo = TFifoOpen::WaitForReader);
inline void WriteOutputFile(const std::filesystem::path& name, const std::string& data,
                            TFifoOpen fifo = TFifoOpen::WaitForReader) {
    WriteOutputFile(name, data.data(), data.size(), fifo);
}

// The system's words for its last error (errno on POSIX, GetLastError() on Win32).
std::string LastSystemErrorText();

// The file a chain of symbolic links ends at (the path itself when it is none).
// Throws TOutputError at a link that may not be followed (see TOutputFile).
std::filesystem::path FollowLinks(std::filesystem::path path);

} // namespace lumetra
