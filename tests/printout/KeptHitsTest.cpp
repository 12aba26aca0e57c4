// The find's kept hits past their cap: the count and every hit's number stay
// exact, and stepping from where the search began gives the nearest hits on
// either side in order, over the dropped middle and round the ends.
#include "printout/KeptHits.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumetra {
namespace {

// `older` hits from the start back, then `newer` ones from the newest down:
// what a find started between them delivers. Returned newest first (by place).
std::vector<TTextHit> Fill(TKeptHits& kept, std::size_t older, std::size_t newer) {
    std::vector<TTextHit> byPlace;
    const std::size_t total = older + newer;
    for (std::size_t k = 0; k < total; ++k) // two hits on some lines
        byPlace.push_back(
            {MakeJournalPos(10 + (total - k) / 2 * 7, 3), static_cast<int>(k % 2 ? 1 : 9), 2});
    for (std::size_t k = newer; k < total; ++k)
        kept.Add(byPlace[k], false);
    for (std::size_t k = 0; k < newer; ++k)
        kept.Add(byPlace[k], true);
    return byPlace;
}

TEST(KeptTextHits, CountAndPlacesStayExactAndStepsReachTheNearestHitsOnBothSides) {
    const struct {
        std::size_t Cap, Older, Newer;
    } cases[] = {
        {8, 30, 20}, {8, 50, 0},  {8, 0, 50},  {8, 3, 47},    {8, 47, 3},      {8, 4, 4},
        {8, 5, 4},   {9, 25, 25}, {2, 10, 10}, {100, 30, 20}, {64, 1000, 999}, {1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "cap " << c.Cap << ", " << c.Older << " older, " << c.Newer << " newer");
        TKeptHits kept(c.Cap);
        const std::vector<TTextHit> hits = Fill(kept, c.Older, c.Newer);
        const std::size_t total = hits.size();
        ASSERT_EQ(kept.Count(), total);
        ASSERT_EQ(kept.WrappedCount(), c.Newer);
        // At most the cap (and a small piece of the ring) is kept; never fewer
        // than half of it on either side.
        const std::size_t half = std::max<std::size_t>(c.Cap, 2) / 2;
        const std::size_t head = kept.HeadEnd(), ring = total - kept.RingStart();
        EXPECT_EQ(head, std::min(total, half));
        EXPECT_GE(ring, std::min(total - head, std::max<std::size_t>(c.Cap, 2) - half));
        EXPECT_LE(head + ring, std::max<std::size_t>(c.Cap, 2) + c.Cap / 64 + 1);
        // Every hit has its exact place; the kept ones come back and are found.
        for (std::size_t place = 0; place < total; ++place) {
            const std::size_t order = kept.OrderOf(place);
            ASSERT_EQ(kept.PlaceOf(order), place);
            ASSERT_LT(order, total);
            if (kept.Kept(order)) {
                ASSERT_EQ(kept.At(order), hits[place]) << place;
                ASSERT_EQ(kept.Find(hits[place]), order) << place;
            } else {
                ASSERT_FALSE(kept.At(order)) << place;
                ASSERT_EQ(kept.Find(hits[place]), total) << place;
            }
        }
        // The first hit shown is the nearest older one (or the newest when
        // none is older). Older steps go down the places and round from the
        // last to the first; newer ones go up; each side gives exactly the
        // nearest hits until the dropped middle, which one step passes over.
        const std::size_t start = c.Older > 0 ? c.Newer : 0;
        ASSERT_EQ(kept.OrderOf(start), 0u);
        for (const bool older : {true, false}) {
            SCOPED_TRACE(older ? "older" : "newer");
            std::size_t order = 0, steps = 0, skips = 0;
            std::size_t exact = 0; // steps that went to the very next place
            bool inOrder = true;
            do {
                const TKeptHits::TStep step = kept.Step(order, older);
                ASSERT_TRUE(kept.Kept(step.Order)) << steps;
                const std::size_t from = kept.PlaceOf(order), to = kept.PlaceOf(step.Order);
                const std::size_t next = older ? (from + 1) % total : (from + total - 1) % total;
                EXPECT_EQ(step.Skipped, to != next) << steps;
                if (to == next && inOrder)
                    ++exact;
                else
                    inOrder = false;
                skips += step.Skipped;
                order = step.Order;
                ++steps;
            } while (order != 0 && steps <= total);
            // Once round: every kept hit once, the middle passed over once.
            EXPECT_EQ(steps, head + ring);
            EXPECT_EQ(skips, head + ring < total ? 1u : 0u);
            EXPECT_GE(exact, std::min(total, older ? head : ring) - (head + ring < total ? 1 : 0));
        }
    }
}

// A list capped small holds a bounded number of bytes however many hits come.
TEST(KeptTextHits, TheBytesStayBoundedPastTheCap) {
    TKeptHits kept(4096);
    std::size_t atCap = 0;
    const std::size_t total = 200000;
    for (std::size_t k = 0; k < total; ++k) {
        kept.Add({MakeJournalPos(10 + (total - k) * 9, 0), 0, 1}, k >= total / 2);
        if (k == 2 * 4096)
            atCap = kept.MemoryBytes();
    }
    EXPECT_EQ(kept.Count(), total);
    EXPECT_LE(kept.MemoryBytes(), atCap + atCap / 4);
}

} // namespace
} // namespace lumetra
