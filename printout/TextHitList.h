// The hits of a find, newest first, in a few bytes each: the window's find keeps
// millions of them (KeptHits.h), as a text on one line in six of a long journal
// has.
//
// Hits are kept in chunks of kChunk: the chunk's first hit whole, the others as
// the distance back to the hit before (a line a few bytes up in the same block is
// one or two bytes), the column and the cells, each in as few bytes as it needs.
// Reading hit k decodes at most kChunk - 1 hits of its chunk.
//
// Used on one thread (the window's UI thread); not thread-safe.
#pragma once

#include "TextSearch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumetra {

class TTextHitList {
  public:
    static constexpr std::size_t kChunk = 64;

    std::size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    // Appends `hit`, which comes after the last one (older, or further left
    // on the same line); any other hit is kept as well, only less compactly.
    void push_back(const TTextHit& hit);
    void clear();
    TTextHit operator[](std::size_t k) const;
    // Where `hit` is among the hits, or size() when it is not one of them.
    std::size_t Find(const TTextHit& hit) const;
    // Bytes the list holds, container overhead included.
    std::size_t MemoryBytes() const;

  private:
    // The bytes are kept in blocks of fixed size, never copied to grow; a
    // chunk's bytes are all in one block.
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    static constexpr std::size_t kMaxHitBytes = 20; // three varints
    struct TChunk {
        TTextHit First;
        std::uint32_t Block = 0; // where the chunk's second hit starts
        std::uint32_t Offset = 0;
    };
    const std::uint8_t* BytesOf(const TChunk& chunk) const {
        return FBlocks[chunk.Block].get() + chunk.Offset;
    }
    std::vector<TChunk> FChunks;
    std::vector<std::unique_ptr<std::uint8_t[]>> FBlocks;
    std::size_t FUsed = 0; // bytes used in the last block
    TTextHit FLast;
    std::size_t FSize = 0;
};

} // namespace lumetra
