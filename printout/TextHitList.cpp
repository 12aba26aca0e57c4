/*
 * Stores hits as chunks whose first hit is whole and whose others are varint differences in shared
 * byte blocks. push_back encodes against the last hit, and reading replays a chunk from its first
 * hit in the same field order. Find picks the chunk by binary search over the first hits, then
 * decodes it hit by hit.
 */
#include "TextHitList.h"

#include <algorithm>

namespace lumetra {

namespace {

// Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes AC 02. A
// 64-bit value takes at most ten bytes.
std::size_t PutVarint(std::uint8_t* out, std::uint64_t v) {
    std::size_t n = 0;
    while (v >= 0x80) {
        out[n++] = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    out[n++] = static_cast<std::uint8_t>(v);
    return n;
}

// Moves `at` past the value, so calls in a row read successive fields. The shift limit stops it
// after ten bytes.
std::uint64_t GetVarint(const std::uint8_t*& at) {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const std::uint8_t b = *at++;
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    return v;
}

// The distance from one hit's line back to the next one's, zig-zag coded so
// that a hit that is newer after all costs a few bytes more, not a wrong line.
std::uint64_t ZigZag(std::uint64_t from, std::uint64_t to) {
    const std::uint64_t back = from - to; // modulo 2^64
    const auto signedBack = static_cast<std::int64_t>(back);
    return signedBack >= 0 ? back << 1 : ((~back) << 1) | 1;
}

std::uint64_t UnZigZag(std::uint64_t from, std::uint64_t coded) {
    const std::uint64_t back = coded & 1 ? ~(coded >> 1) : coded >> 1;
    return from - back;
}

TTextHit Next(const TTextHit& before, const std::uint8_t*& at) {
    TTextHit hit;
    hit.Line = UnZigZag(before.Line, GetVarint(at));
    hit.Column = static_cast<int>(GetVarint(at));
    hit.Cells = static_cast<int>(GetVarint(at));
    return hit;
}

// Newest first: lines fall, and so do columns within a line.
bool Before(const TTextHit& a, const TTextHit& b) {
    return a.Line != b.Line ? a.Line > b.Line : a.Column > b.Column;
}

} // namespace

void TTextHitList::push_back(const TTextHit& hit) {
    if (FSize % kChunk == 0) {
        // Room for a full chunk at its largest, 64 * 20 = 1280 bytes, is required before the chunk
        // starts, because it must not run over into another block.
        if (FBlocks.empty() || kBlockBytes - FUsed < kChunk * kMaxHitBytes) {
            FBlocks.push_back(std::make_unique<std::uint8_t[]>(kBlockBytes));
            FUsed = 0;
        }
        FChunks.push_back({hit, static_cast<std::uint32_t>(FBlocks.size() - 1),
                           static_cast<std::uint32_t>(FUsed)});
    } else {
        const auto put = [&](std::uint64_t v) {
            FUsed += PutVarint(FBlocks.back().get() + FUsed, v);
        };
        put(ZigZag(FLast.Line, hit.Line));
        // Through 32 bits, so that even a negative value takes at most five bytes; with ten for
        // the line that makes kMaxHitBytes.
        put(static_cast<std::uint32_t>(hit.Column));
        put(static_cast<std::uint32_t>(hit.Cells));
    }
    FLast = hit;
    ++FSize;
}

void TTextHitList::clear() {
    FChunks.clear();
    FBlocks.clear();
    FUsed = 0;
    FLast = {};
    FSize = 0;
}

// `k` must be below size(). Hit 130 is in chunk 2, two decoding steps after its first hit.
TTextHit TTextHitList::operator[](std::size_t k) const {
    const TChunk& chunk = FChunks[k / kChunk];
    TTextHit hit = chunk.First;
    const std::uint8_t* at = BytesOf(chunk);
    for (std::size_t i = 0; i < k % kChunk; ++i)
        hit = Next(hit, at);
    return hit;
}

std::size_t TTextHitList::Find(const TTextHit& hit) const {
    // The last chunk that starts at or before the hit in the list's order.
    auto it =
        std::upper_bound(FChunks.begin(), FChunks.end(), hit,
                         [](const TTextHit& h, const TChunk& c) { return Before(h, c.First); });
    // The hit comes before the first one kept, or the list is empty.
    if (it == FChunks.begin())
        return FSize;
    const std::size_t c = static_cast<std::size_t>(it - FChunks.begin()) - 1;
    TTextHit at = FChunks[c].First;
    const std::uint8_t* bytes = BytesOf(FChunks[c]);
    // The last chunk may be partly filled: of 130 hits, chunk 2 holds 2, and decoding further
    // would read bytes never written.
    const std::size_t count = std::min(kChunk, FSize - c * kChunk);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            at = Next(at, bytes);
        if (at == hit)
            return c * kChunk + i;
    }
    return FSize;
}

// Blocks count at full size however little of the last is used.
std::size_t TTextHitList::MemoryBytes() const {
    return sizeof(*this) + FChunks.capacity() * sizeof(TChunk) +
           FBlocks.capacity() * sizeof(FBlocks[0]) + FBlocks.size() * kBlockBytes;
}

} // namespace lumetra
