/*
 * Cuts the stream once, at construction, into back-to-back blocks in rising order of Start, which
 * ReadBlock's binary search relies on.
 */
#include "MemoryJournal.h"

#include <algorithm>

namespace lumetra {

TMemoryJournal::TMemoryJournal(const std::vector<std::uint8_t>& stream) {
    std::uint64_t at = 0;
    const auto add = [&](TRecordKind kind, std::vector<std::uint8_t> payload) {
        TBlock block;
        block.Start = at;
        block.Kind = kind;
        block.Payload = std::move(payload);
        // Sized from block.Payload, as payload is already moved from; the first Bytes block starts
        // at kBlockHeaderSize + 8.
        block.Next = at + kBlockHeaderSize + block.Payload.size();
        at = block.Next;
        FBlocks.push_back(std::move(block));
    };
    add(TRecordKind::Session, std::vector<std::uint8_t>(8, 0)); // started at 1970: unknown
    // An empty stream adds no Bytes block.
    for (std::size_t i = 0; i < stream.size(); i += kMaxPayload) {
        const std::size_t n = std::min(kMaxPayload, stream.size() - i);
        add(TRecordKind::Bytes,
            std::vector<std::uint8_t>(stream.begin() + static_cast<long>(i),
                                      stream.begin() + static_cast<long>(i + n)));
    }
}

bool TMemoryJournal::ReadBlock(std::uint64_t from, TBlock& block) {
    // A position inside a block finds the next one: 0 gives the session block, 1 the first Bytes
    // block.
    const auto found = std::lower_bound(
        FBlocks.begin(), FBlocks.end(), from,
        [](const TBlock& b, std::uint64_t position) { return b.Start < position; });
    // Past the last Start, block stays untouched.
    if (found == FBlocks.end())
        return false;
    block = *found;
    return true;
}

} // namespace lumetra
