#include "app/window/PaperRowCache.h"
#include "qtimage/PaperImage.h"
#include "support/PrintedPaper.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace lumetra;

namespace {

// A screen that does what the view asks of Qt: it scrolls what it shows and
// then paints only the rows the cache reports; rows it scrolled in are red until
// painted, so a row the cache forgets to report shows.
struct TScreen {
    QImage Shown;

    void Take(const TPaperRowCache& cache, const TPaperRowCache::TChange& change) {
        const QImage& ring = cache.Ring();
        if (Shown.isNull())
            Shown = QImage(ring.size(), QImage::Format_RGB32);
        if (!change.All && change.MovedUp > 0) {
            const int keep = Shown.height() - change.MovedUp;
            for (int y = 0; y < keep; ++y)
                std::memcpy(Shown.scanLine(y), Shown.constScanLine(y + change.MovedUp),
                            Shown.bytesPerLine());
            for (int y = std::max(keep, 0); y < Shown.height(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(Shown.scanLine(y)), Shown.width(),
                            qRgb(255, 0, 0));
        }
        QPainter painter(&Shown);
        cache.Draw(painter, change.All ? 0 : change.First,
                   change.All ? Shown.height() : change.Last + 1);
    }

    // The cache's whole picture, drawn from scratch.
    static QImage Whole(const TPaperRowCache& cache) {
        QImage whole(cache.Ring().size(), QImage::Format_RGB32);
        whole.fill(qRgb(255, 0, 0));
        QPainter painter(&whole);
        cache.Draw(painter, 0, whole.height());
        return whole;
    }
};

std::vector<std::uint8_t> Lines(int count, std::uint8_t height = 0xF7) {
    std::vector<std::uint8_t> bytes;
    for (int line = 0; line < count; ++line) {
        bytes.push_back(27);
        bytes.push_back(height);
        for (int i = 0; i < 3 + line % 18; ++i)
            bytes.push_back(static_cast<std::uint8_t>(33 + (line * 5 + i * 11) % 90));
        bytes.push_back(10);
    }
    return bytes;
}

} // namespace

// After every step the cache must hold exactly what the paper holds, although it
// converts only the rows it sees changed, and a screen that scrolls and repaints
// only what the cache reports must show the same: lines, scrolls of every height,
// the ring's origin wrapping round several times, a clear, and a line drawn over
// the same band again.
TEST(PaperRowCache, ShowsWhatThePaperHoldsAfterEveryKindOfChange) {
    lumetra::test::TPrintedPaper printed;
    TPaperStrip& paper = printed.Paper;
    const auto feed = [&](const std::vector<std::uint8_t>& bytes) { printed.Feed(bytes); };
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"the blank paper", [] {}},
        {"one line", [&] { feed(Lines(1)); }},
        {"the ring wraps round twice", [&] { feed(Lines(50)); }},
        {"one-dot lines", [&] { feed(Lines(7, 0xF0)); }},
        {"lines of every height",
         [&] {
             for (std::uint8_t h = 0xF0; h <= 0xF7; ++h)
                 feed(Lines(3, h));
         }},
        {"characters without a line feed",
         [&] {
             feed({0x41, 0x42, 0x43});
         }},
        {"over the same band again",
         [&] {
             feed({10, 0x41, 0x42, 0x43, 10});
         }},
        {"only the right-hand end of the band",
         [&] {
             std::vector<std::uint8_t> bytes = {0x41, 0x42, 0x43};
             bytes.insert(bytes.end(), 13, 0x20);
             bytes.insert(bytes.end(), 3, 0x58);
             bytes.push_back(10);
             feed(bytes);
         }},
        {"a scroll taller than the paper",
         [&] {
             feed({27, 0xF7, 10});
             paper.ScrollPaper(200);
         }},
        {"a line after it", [&] { feed(Lines(1)); }},
        {"nothing new", [] {}},
        {"a clear", [&] { paper.ClearPaper(); }},
        {"a line after the clear", [&] { feed(Lines(1)); }},
        {"a clear and lines before the next look",
         [&] {
             paper.ClearPaper();
             feed(Lines(3));
         }},
    };
    TPaperRowCache cache;
    TScreen screen;
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        const TPaperRowCache::TChange change = cache.Update(paper);
        ASSERT_EQ(cache.Ring().size(), QSize(paper.Width(), paper.Height()));
        const QImage expected = PaperToImage(paper).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(TScreen::Whole(cache), expected);
        screen.Take(cache, change);
        EXPECT_EQ(screen.Shown, expected);
    }
}

// A line costs a few rows, not the paper: after the first look, a line of the
// common height reports the rows it moved and the band at the bottom only.
TEST(PaperRowCache, ALineReportsOnlyTheBandAtTheBottom) {
    lumetra::test::TPrintedPaper printed;
    const TPaperStrip& paper = printed.Paper;
    TPaperRowCache cache;
    EXPECT_TRUE(cache.Update(paper).All);
    printed.Feed(Lines(30));
    cache.Update(paper);
    printed.Feed(Lines(1));
    const TPaperRowCache::TChange change = cache.Update(paper);
    EXPECT_FALSE(change.All);
    EXPECT_EQ(change.MovedUp, 24);
    EXPECT_EQ(change.First, paper.Height() - 24);
    EXPECT_EQ(change.Last, paper.Height() - 1);
    const TPaperRowCache::TChange none = cache.Update(paper);
    EXPECT_EQ(none.MovedUp, 0);
    EXPECT_GT(none.First, none.Last);
}
