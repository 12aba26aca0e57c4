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

#include <cstdint>
#include <cstdio>
#include <filesystem>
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
class TJournalFiles final : public TJournalSource {
  public:
    explicit TJournalFiles(std::filesystem::path folder);
    ~TJournalFiles() override;
    TJournalFiles(const TJournalFiles&) = delete;
    TJournalFiles& operator=(const TJournalFiles&) = delete;

    // Lists the segment files again (new ones appear, old ones are dropped).
    void Refresh();

    bool ReadBlock(std::uint64_t from, TBlock& block) override;

    struct TSegment {
        std::uint64_t Base = 0;
        std::uint64_t Size = 0;
    };
    const std::vector<TSegment>& Segments() const { return FSegments; }
    std::uint64_t Begin() const { return FSegments.empty() ? 0 : FSegments.front().Base; }
    std::uint64_t End() const {
        return FSegments.empty() ? 0 : FSegments.back().Base + FSegments.back().Size;
    }
    const std::filesystem::path& Folder() const { return FFolder; }

  private:
    bool Fill(std::size_t segment, std::uint64_t from);
    bool FindInSegment(std::size_t segment, std::uint64_t from, TBlock& block);

    std::filesystem::path FFolder;
    std::vector<TSegment> FSegments;
    // One read-ahead window of one segment file.
    std::FILE* FFile = nullptr;
    std::size_t FFileSegment = SIZE_MAX;
    std::uint64_t FBufferStart = 0; // global position of FBuffer[0]
    std::vector<std::uint8_t> FBuffer;
};

} // namespace lumetra
