// The session journal: an append-only record of everything that changes the
// paper, kept in segment files of one folder (format in JournalFormat.h).
//
// Who calls what:
//   - The UI thread (the one that runs TPrintStream) calls BeginSession once,
//     then AppendByte for every received byte, AppendAdvance for Adv and
//     AppendClear for a clear, in the order the paper sees them. These only copy
//     into memory under a short lock; they never touch the disk. Each reads the
//     options' Clock and puts a Time record first when the second has changed
//     (see JournalFormat.h).
//   - A writer thread owned by the journal seals the open block, writes what has
//     been appended about four times a second while anything is, and sleeps
//     while nothing is (no fsync: a killed process loses
//     nothing the kernel already has), starts a new segment where the appending
//     side decided one is full (it opens with a Checkpoint), and drops the
//     oldest whole segments past the size limit. It only ever makes new files
//     in the folder, never opens an existing name for writing and never
//     follows a link: a session whose first segment's name is taken starts
//     past it, and where a later segment's name is taken the journal stops,
//     as on a failed write. It stops likewise rather than take the disk's
//     last ReserveBytes.
//   - ReadBlock (TJournalSource) may be called from one thread at a time, the UI
//     thread in the program; it sees every block appended so far, written or not.
//   - Failure() tells, once, that a write failed. The journal then stops
//     recording for the rest of the session (the program goes on printing);
//     what was written before stays readable.
// One journal per folder: Open takes an exclusive lock on it and fails for a
// second process, which then keeps no journal. Before each write the writer
// makes sure the lock still guards the folder; when the folder or its lock was
// removed or replaced under it, that is a failed write (Failure() says so).
// The writer keeps the list of the folder's segments itself (it never lists
// the folder again after Open). The caller owns the journal; destroying it
// writes everything still in memory and releases the lock.
#pragma once

#include "FolderLock.h"
#include "JournalSource.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumetra {

struct TJournalOptions {
    std::filesystem::path Folder;
    std::uint64_t LimitBytes = 64ull << 20; // segments past this are dropped, oldest first
    std::uint64_t SegmentBytes = 0;         // 0: an eighth of the limit, 64 KiB to 8 MiB
    int FlushMs = 250;
    // The wall clock, milliseconds since 1970 UTC; read on the appending thread.
    // Empty: the system's clock. Tests give their own.
    std::function<std::uint64_t()> Clock;
    // Free space the journal leaves on its folder's disk, so that the settings
    // file beside it can still be saved when the disk fills up: a write that
    // would leave less stops the journal, as a full disk does. 0: none.
    std::uint64_t ReserveBytes = 1ull << 20;
    // The bytes free on the folder's disk, read on the writer thread before each
    // write; none when the system cannot say (nothing is then kept back).
    // Empty: the system's count. Tests give their own.
    std::function<std::optional<std::uint64_t>()> FreeBytes;
};

class TJournal final : public TJournalSource {
  public:
    // Creates the folder if needed and locks it. Null, with the reason in
    // `whyNot`, when the folder cannot be made or another process has it.
    static std::unique_ptr<TJournal> Open(const TJournalOptions& options, std::string& whyNot);
    ~TJournal() override;
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    // Where the next byte goes; the record stream up to here is what earlier
    // sessions left (Begin() .. StartOfSession()).
    std::uint64_t StartOfSession() const { return FSessionStart; }

    // Each returns the position to resume reading from right after what it
    // appended (see TJournalPos). After a failure they return 0 and record nothing.
    TJournalPos BeginSession(std::uint64_t unixMs);
    TJournalPos AppendByte(std::uint8_t b);
    TJournalPos AppendAdvance();
    TJournalPos AppendClear();

    // Gives the payload of the Checkpoint that opens each new segment; called
    // on the appending thread, inside an Append call, before what it appends.
    using TCheckpointSource = std::function<std::vector<std::uint8_t>()>;
    void SetCheckpointSource(TCheckpointSource source);

    // Called on the writer thread, with the journal's lock held, when Begin()
    // moved or a write failed; it must only hand the news on (never call the
    // journal). Empty: nobody is told. After it returns, the old one is not running.
    void SetOnChanged(std::function<void()> onChanged);

    // Oldest position still kept (it moves up when segments are dropped).
    std::uint64_t Begin() const;
    // Writes everything appended so far now and waits for it (tests, shutdown).
    void Flush();
    // The text of the first failed write, once; empty otherwise.
    std::string Failure();
    bool Failed() const;

    bool ReadBlock(std::uint64_t from, TBlock& block) override;

  private:
    TJournal(const TJournalOptions& options, std::unique_ptr<TFolderLock> lock);
    void SealOpenBlockLocked();
    void BreakSegmentIfFullLocked(std::size_t adding);
    TJournalPos AppendEmptyLocked(TRecordKind kind, const std::uint8_t* payload, std::size_t size);
    void AppendSealedLocked(TRecordKind kind, const std::uint8_t* payload, std::size_t size);
    void StampTimeLocked();
    void WakeWriterLocked();
    void WriterLoop();
    bool RoomFor(std::uint64_t bytes, std::string& error) const;
    bool WriteOut(std::vector<std::uint8_t>& data, std::uint64_t start,
                  const std::vector<std::uint64_t>& breaks, std::string& error);
    void DropOldSegments();

    TJournalOptions FOptions;
    std::unique_ptr<TFolderLock> FLock;
    TJournalFiles FFiles; // read side of what is written; UI thread only
    std::uint64_t FSessionStart = 0;

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FWritten;
    bool FStop = false;
    bool FFlushRequested = false;
    std::uint64_t FFlushGeneration = 0;
    std::uint64_t FWrittenGeneration = 0;
    bool FFailed = false;
    bool FFailureTaken = false;
    std::string FFailure;
    std::uint64_t FBegin = 0;
    std::uint64_t FWrittenEnd = 0;    // all blocks before this are in the files
    std::uint64_t FInFlightStart = 0; // FInFlight: being written by the writer
    std::vector<std::uint8_t> FInFlight;
    std::uint64_t FSealedStart = 0; // FSealed: sealed blocks not yet taken
    std::vector<std::uint8_t> FSealed;
    std::uint64_t FOpenStart = 0; // the open Bytes block: header room + payload
    std::vector<std::uint8_t> FOpen;
    bool FFilesStale = false; // segments changed since FFiles took them
    bool FWriterIdle = false; // the writer waits for something to be appended
    std::function<void()> FOnChanged;
    // The folder's segments, oldest first, kept up to date by the writer.
    std::deque<TJournalFiles::TSegment> FSegments;
    std::uint64_t FSegmentsBytes = 0;
    TCheckpointSource FCheckpoint;
    std::uint64_t FSegmentAppended = 0; // appended since the last segment break
    std::vector<std::uint64_t> FBreaks; // positions that start a new segment
    bool FStamped = false;              // a Time record holds for what is appended next
    std::uint64_t FStampSecond = 0;     // the second it names
    std::uint64_t FSinceStamp = 0;      // bytes appended since it

    // Writer thread only.
    std::FILE* FSegmentFile = nullptr;
    std::uint64_t FSegmentBase = 0;
    std::uint64_t FSegmentSize = 0;
    std::thread FWriter;
};

} // namespace lumetra
