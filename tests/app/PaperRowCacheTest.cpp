#include "app/PaperRowCache.h"
#include "engine/PrintStream.h"
#include "qtimage/PaperImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace lumetra;

namespace {

// The cache's rows in ring order, put top to bottom as the view shows them.
QImage AsShown(const QImage& ring, const TPaperStrip& paper) {
    QImage shown(ring.width(), ring.height(), QImage::Format_RGB32);
    for (int y = 0; y < ring.height(); ++y) {
        const int from =
            y < paper.FirstRunRows() ? paper.SecondRunRows() + y : y - paper.FirstRunRows();
        std::memcpy(shown.scanLine(y), ring.constScanLine(from), ring.bytesPerLine());
    }
    return shown;
}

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
// converts only the rows it sees changed: lines, scrolls of every height, the
// ring's origin wrapping round several times, a clear, and a line drawn over the
// same band again.
TEST(PaperRowCache, ShowsWhatThePaperHoldsAfterEveryKindOfChange) {
    const TGlyphSheet sheet;
    TPaperStrip paper;
    TPrintStream stream(sheet, paper);
    stream.ResetStream();
    paper.ClearPaper();
    const auto feed = [&](const std::vector<std::uint8_t>& bytes) {
        for (const auto b : bytes)
            stream.ProcessByte(b);
    };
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
        {"a clear", [&] { paper.ClearPaper(); }},
        {"a line after the clear", [&] { feed(Lines(1)); }},
    };
    TPaperRowCache cache;
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        const QImage& ring = cache.Update(paper);
        ASSERT_EQ(ring.size(), QSize(paper.Width(), paper.Height()));
        EXPECT_EQ(AsShown(ring, paper), PaperToImage(paper).convertToFormat(QImage::Format_RGB32));
    }
}
