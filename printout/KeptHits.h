// The hits a find keeps, in the order they are found, with the count exact
// however many there are but at most about `cap` of them in memory: the first
// cap/2 found and the last cap/2 found. The window's find searches from the view
// back, then from the newest down to the view, so these are the hits nearest to
// where the search began on either side; stepping one hit at a time from there
// reaches the dropped middle only after millions of steps.
//
// Hits are named by their order: 0 is the first found. An order below
// HeadEnd() or from RingStart() on is kept; the ones between are counted only.
// The first part found (not wrapped) and the second (wrapped) are each newest
// first; a piece of the list never holds hits of both, so each piece stays in
// order for Find.
//
// Used on one thread (the window's UI thread); not thread-safe.
#pragma once

#include "TextHitList.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace lumetra {

class TKeptHits {
  public:
    // 6 Mi hits at about 4 bytes each, 25-28 MB: a scan that finds a text on
    // every line of a journal of any size stays below 64 MB with the list (the
    // scan itself holds a segment's hits, some 27 MB more at its peak).
    static constexpr std::size_t kDefaultCap = std::size_t{6} << 20;

    explicit TKeptHits(std::size_t cap = kDefaultCap);

    // Appends the next hit found; `wrapped` tells the second part.
    void Add(const TTextHit& hit, bool wrapped);
    void clear();

    std::size_t Count() const { return FCount; }          // every hit found
    std::size_t WrappedCount() const { return FWrapped; } // of them, in the second part
    std::size_t HeadEnd() const { return FHeadCount; }
    std::size_t RingStart() const { return FRing.empty() ? FCount : FRing.front().First; }
    bool Kept(std::size_t order) const {
        return order < FCount && (order < HeadEnd() || order >= RingStart());
    }
    // The hit found `order`-th, if it is kept.
    std::optional<TTextHit> At(std::size_t order) const;
    // The order of `hit` among the kept hits, or Count() when it is not one.
    std::size_t Find(const TTextHit& hit) const;

    // Places number the hits newest first, as the find shows them ("3 of 17"):
    // the second part, then the first. Exact for every hit, kept or not.
    std::size_t PlaceOf(std::size_t order) const {
        const std::size_t first = FCount - FWrapped;
        return order < first ? FWrapped + order : order - first;
    }
    std::size_t OrderOf(std::size_t place) const {
        return place < FWrapped ? FCount - FWrapped + place : place - FWrapped;
    }
    // One hit older (the next found, round from the last to the first) or one
    // newer than hit `order`; a step into the dropped middle goes on to the
    // kept hit beyond it, and says so. Needs Count() > 0.
    struct TStep {
        std::size_t Order = 0;
        bool Skipped = false;
    };
    TStep Step(std::size_t order, bool older) const;
    // Bytes the list holds, container overhead included.
    std::size_t MemoryBytes() const;

  private:
    struct TPiece {
        std::size_t First = 0; // order of its first hit
        bool Wrapped = false;
        TTextHitList Hits;
    };

    std::size_t FHeadCap, FRingCap, FPieceCap;
    std::vector<TPiece> FHead; // the first found, never dropped
    std::deque<TPiece> FRing;  // the last found; the oldest piece goes first
    std::size_t FHeadCount = 0, FRingCount = 0, FCount = 0, FWrapped = 0;
};

} // namespace lumetra
