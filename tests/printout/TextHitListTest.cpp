// The find's hit list: every hit comes back as it went in, and is found at its
// place, in a few bytes a hit.
#include "printout/TextHitList.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace lumetra {
namespace {

// Hits newest first as a find delivers them: several on a line (columns
// falling), lines a few bytes apart in a block, jumps to older blocks, the
// first hit at the highest position a journal can name.
std::vector<TTextHit> NewestFirst(std::size_t count) {
    std::mt19937_64 rng(9);
    std::vector<TTextHit> hits;
    TTextHit hit{MakeJournalPos(kPositionLimit - 1, 65535), 19, 2};
    for (std::size_t i = 0; i < count; ++i) {
        hits.push_back(hit);
        const int pick = static_cast<int>(rng() % 10);
        if (pick < 2 && hit.Column > 3) {
            hit.Column -= 1 + static_cast<int>(rng() % 3); // another on the same line
        } else if (pick < 9 && OffsetOf(hit.Line) > 40) {
            hit.Line -= 4 + rng() % 30; // a line up in the same block
            hit.Column = static_cast<int>(rng() % 20);
        } else {
            hit.Line = MakeJournalPos(BlockStartOf(hit.Line) - 1 - rng() % 70000, 65535);
            hit.Column = static_cast<int>(rng() % 4096);
        }
        hit.Cells = 1 + static_cast<int>(rng() % 20);
    }
    return hits;
}

TEST(TextHitList, EveryHitComesBackAndIsFoundAtItsPlace) {
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, TTextHitList::kChunk - 1, TTextHitList::kChunk,
          TTextHitList::kChunk + 1, std::size_t{100000}}) {
        SCOPED_TRACE(count);
        const std::vector<TTextHit> hits = NewestFirst(count);
        TTextHitList list;
        for (const TTextHit& hit : hits)
            list.push_back(hit);
        ASSERT_EQ(list.size(), count);
        for (std::size_t k = 0; k < count; ++k) {
            ASSERT_EQ(list[k], hits[k]) << k;
            ASSERT_EQ(list.Find(hits[k]), k) << k;
        }
        // Not hits: a cell beside one, one newer than all, one older than all.
        if (count > 0) {
            EXPECT_EQ(list.Find({hits[0].Line, hits[0].Column + 1, hits[0].Cells}), count);
            EXPECT_EQ(list.Find({hits.back().Line, hits.back().Column, hits.back().Cells + 1}),
                      count);
            EXPECT_EQ(list.Find({0, 0, 1}), count);
        }
    }
    // Most hits are a line or a few up in the same block: a few bytes each.
    TTextHitList list;
    for (const TTextHit& hit : NewestFirst(100000))
        list.push_back(hit);
    EXPECT_LE(list.MemoryBytes(), 100000u * 6);
    list.clear();
    EXPECT_TRUE(list.empty());
}

// A hit out of the order (newer than the one before) still comes back exactly.
TEST(TextHitList, AHitOutOfOrderComesBackAsItWas) {
    const std::vector<TTextHit> hits = {{MakeJournalPos(100, 5), 3, 1},
                                        {MakeJournalPos(5000, 9), 0, 4},
                                        {0, 0, 1},
                                        {MakeJournalPos(kPositionLimit - 1, 65535), 4095, 4096}};
    TTextHitList list;
    for (const TTextHit& hit : hits)
        list.push_back(hit);
    for (std::size_t k = 0; k < hits.size(); ++k)
        EXPECT_EQ(list[k], hits[k]) << k;
}

} // namespace
} // namespace lumetra
