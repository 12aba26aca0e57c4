// A journal held in memory: one session whose bytes are a captured raw stream.
//
// The tests index and render a raw stream through the same history code as a
// journal folder (THistoryIndex, RenderHistoryRows), to compare a raw stream's
// tall image with a saved sheet's. The blocks are laid out as in a segment file
// starting at position 0. Not thread-safe; the caller owns it.
#pragma once

#include "journal/JournalSource.h"

#include <cstdint>
#include <vector>

namespace lumetra {

class TMemoryJournal final : public TJournalSource {
  public:
    explicit TMemoryJournal(const std::vector<std::uint8_t>& stream);
    bool ReadBlock(std::uint64_t from, TBlock& block) override;

  private:
    std::vector<TBlock> FBlocks;
};

} // namespace lumetra
