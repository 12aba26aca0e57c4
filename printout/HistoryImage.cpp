/*
 * Makes a blank paper picture and has the history renderer fill it band by band, each band written
 * straight to its place in the picture's pixels.
 */
#include "HistoryImage.h"

#include "journal/HistoryRender.h"
#include "qtimage/PaperImage.h"

#include <algorithm>
#include <limits>

namespace lumetra {

QImage HistoryImage(const THistoryIndex& index, TJournalSource& source, const TGlyphSheet& glyphs,
                    std::int64_t first, std::int64_t rows) {
    // The picture's height is an int, so a larger count gives a null image.
    if (rows <= 0 || rows > std::numeric_limits<int>::max())
        return {};
    QImage image = BlankPaperImage(kPaperWidth, static_cast<int>(rows));
    if (image.isNull())
        return image;
    // QImage rows are 4-byte aligned and 340 is a multiple of 4: one buffer.
    constexpr std::int64_t kBand = 4096;
    // 10000 rows are drawn as bands of 4096, 4096 and 1808.
    for (std::int64_t done = 0; done < rows; done += kBand)
        RenderHistoryRows(index, source, glyphs, first + done,
                          static_cast<int>(std::min(kBand, rows - done)),
                          image.bits() + done * kPaperWidth);
    return image;
}

} // namespace lumetra
