/*
 * Keeps a bounded part of a growing row of search hits: the first ones added and the latest ones,
 * while those between are dropped. Add numbers each hit by its order of arrival and stores it in
 * small pieces that remember their first number, so dropping a piece renumbers nothing. At, Find
 * and Step all work with these numbers.
 */
#include "KeptHits.h"

#include <algorithm>

namespace lumetra {

namespace {

// The piece of `pieces` (in order, by their first hit's order) that holds
// `order`, or null.
template <class TPieces>
auto PieceHolding(const TPieces& pieces, std::size_t order) -> decltype(&pieces.front()) {
    // Finds the first piece starting after `order`; only the one before it can hold the hit. With
    // pieces starting at 0, 10 and 20, order 14 is index 4 of the second.
    auto it = std::upper_bound(pieces.begin(), pieces.end(), order,
                               [](std::size_t o, const auto& piece) { return o < piece.First; });
    if (it == pieces.begin())
        return nullptr;
    --it;
    return order - it->First < it->Hits.size() ? &*it : nullptr;
}

} // namespace

// A cap below 2 counts as 2, so each side keeps at least one hit. A cap of 1000 gives 500 for each
// side and pieces of 15.
TKeptHits::TKeptHits(std::size_t cap)
    : FHeadCap(std::max<std::size_t>(cap, 2) / 2),
      FRingCap(std::max<std::size_t>(cap, 2) - FHeadCap),
      // A few dozen pieces a side: the ring drops a small piece at a time, and
      // Find looks into each.
      FPieceCap(std::max<std::size_t>(FRingCap / 32, 1)) {}

void TKeptHits::Add(const TTextHit& hit, bool wrapped) {
    const std::size_t order = FCount++;
    FWrapped += wrapped;
    const auto into = [&](auto& pieces) -> TTextHitList& {
        // A piece has one Wrapped value for all its hits, so a change of it starts a new piece
        // even when the last has room.
        if (pieces.empty() || pieces.back().Wrapped != wrapped ||
            pieces.back().Hits.size() >= FPieceCap)
            pieces.push_back({order, wrapped, {}});
        return pieces.back().Hits;
    };
    if (FHeadCount < FHeadCap) {
        into(FHead).push_back(hit);
        ++FHeadCount;
        return;
    }
    into(FRing).push_back(hit);
    ++FRingCount;
    // Keeps at least FRingCap: the oldest piece goes once the others hold as many.
    while (FRingCount - FRing.front().Hits.size() >= FRingCap) {
        FRingCount -= FRing.front().Hits.size();
        FRing.pop_front();
    }
}

void TKeptHits::clear() {
    FHead.clear();
    FRing.clear();
    FHeadCount = FRingCount = FCount = FWrapped = 0;
}

std::optional<TTextHit> TKeptHits::At(std::size_t order) const {
    if (!Kept(order))
        return std::nullopt;
    const TPiece* piece =
        order < HeadEnd() ? PieceHolding(FHead, order) : PieceHolding(FRing, order);
    if (!piece)
        return std::nullopt;
    return piece->Hits[order - piece->First];
}

// Returns the hit's order, or FCount, which no hit has, when it is not among those kept.
std::size_t TKeptHits::Find(const TTextHit& hit) const {
    const auto in = [&](const auto& pieces) {
        for (const TPiece& piece : pieces)
            if (const std::size_t at = piece.Hits.Find(hit); at < piece.Hits.size())
                return piece.First + at;
        return FCount;
    };
    const std::size_t head = in(FHead);
    return head < FCount ? head : in(FRing);
}

TKeptHits::TStep TKeptHits::Step(std::size_t order, bool older) const {
    // Steps go round at both ends: of 10 hits, older from 9 gives 0 and newer from 0 gives 9.
    const std::size_t next = older ? (order + 1 < FCount ? order + 1 : 0)
                                   : (order > 0 && order <= FCount ? order - 1 : FCount - 1);
    if (Kept(next))
        return {next, false};
    // The step fell among the dropped hits: it lands on the nearest kept one beyond them, and true
    // reports the jump.
    return {older ? RingStart() : HeadEnd() - 1, true};
}

std::size_t TKeptHits::MemoryBytes() const {
    std::size_t bytes =
        sizeof(*this) + FHead.capacity() * sizeof(TPiece) + FRing.size() * sizeof(TPiece);
    // The list object itself is already counted within TPiece, so its size is taken off.
    for (const TPiece& piece : FHead)
        bytes += piece.Hits.MemoryBytes() - sizeof(piece.Hits);
    for (const TPiece& piece : FRing)
        bytes += piece.Hits.MemoryBytes() - sizeof(piece.Hits);
    return bytes;
}

} // namespace lumetra
