// Reading the journal's record stream block by block, and the read-only view of
// a journal folder.
//
// TJournalSource is what the history index and the renderer read from. Two kinds
// stand behind it: TJournalFiles reads the segment files of a folder (tools, the
// loading of earlier sessions) and TJournal (Journal.h) adds the blocks the
// program has appended but not yet written. A source is used by one thread at a
// time; the caller owns it.
#pragma once

#include "JournalFormat.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace lumetra {

struct TBlock {
    std::uint64_t Start = 0; // global position of the header
    std::uint64_t Next = 0;  // position right after the payload
    TRecordKind Kind = TRecordKind::Bytes;
    std::vector<std::uint8_t> Payload;
};

class TJournalSource {
  public:
    virtual ~TJournalSource() = default;
    // The first intact block that starts at or after `from`. Damaged or missing
    // bytes are skipped up to the next intact block. False at the end.
    virtual bool ReadBlock(std::uint64_t from, TBlock& block) = 0;
};

// The segment files of one folder, read-only. Never writes, takes no lock: a
// tool can read the folder of a running program (it sees what has been written).
//
// Nothing on disk is trusted: only files named as segments, in range, regular
// and of a size a segment can have are read (the others are passed over, and
// TakeNotice says so once); every block is checked before it is returned; the
// search for the next intact block after damage costs a small constant per
// damaged byte, and reading never allocates more than a fixed read-ahead
// window and one block.
class TJournalFiles final : public TJournalSource {
  public:
    // Lists the folder's segments; `cancel` as for SetCancel.
    explicit TJournalFiles(std::filesystem::path folder, const std::atomic<bool>* cancel = nullptr);
    ~TJournalFiles() override;
    TJournalFiles(const TJournalFiles&) = delete;
    TJournalFiles& operator=(const TJournalFiles&) = delete;

    struct TSegment {
        std::uint64_t Base = 0;
        std::uint64_t Size = 0;
    };

    // Lists the segment files again (new ones appear, old ones are dropped).
    void Refresh();
    // Takes `segments` (in order, not overlapping) as the folder's instead of
    // listing it: the journal's writer knows its own.
    void Adopt(std::vector<TSegment> segments);
    // Reading stops, as if at the end, once `*cancel` becomes true (a loader
    // thread that is told to stop). Null: never.
    void SetCancel(const std::atomic<bool>* cancel) { FCancel = cancel; }

    bool ReadBlock(std::uint64_t from, TBlock& block) override;

    const std::vector<TSegment>& Segments() const { return FSegments; }
    std::uint64_t Begin() const { return FSegments.empty() ? 0 : FSegments.front().Base; }
    std::uint64_t End() const {
        return FSegments.empty() ? 0 : FSegments.back().Base + FSegments.back().Size;
    }
    const std::filesystem::path& Folder() const { return FFolder; }
    // Once: which files with a segment's name were passed over and why (empty
    // when none were).
    std::string TakeNotice();

  private:
    bool Cancelled() const { return FCancel && FCancel->load(std::memory_order_relaxed); }
    void PassOver(const std::filesystem::path& name, const std::string& why);
    bool Fill(std::size_t segment, std::uint64_t from);
    bool FindInSegment(std::size_t segment, std::uint64_t from, TBlock& block);
    void CloseFile();

    std::filesystem::path FFolder;
    std::vector<TSegment> FSegments;
    std::vector<bool> FUnreadable; // per segment: its file would not open
    const std::atomic<bool>* FCancel = nullptr;
    // One read-ahead window of one segment file.
    std::FILE* FFile = nullptr;
    std::uint64_t FFileBase = UINT64_MAX; // base of the segment FFile reads
    std::uint64_t FBufferStart = 0;       // global position of FBuffer[0]
    std::vector<std::uint8_t> FBuffer;
    // The last long damaged stretch searched: no block was found starting in
    // [FDamageFrom, FDamageTo), so a later read there goes straight past it.
    std::uint64_t FDamageFrom = 0, FDamageTo = 0;
    // Files passed over: how many, a few of their names, and the notice's state.
    std::size_t FPassedCount = 0;
    std::string FPassedNames;
    bool FNoticeTaken = false;
};

} // namespace lumetra
