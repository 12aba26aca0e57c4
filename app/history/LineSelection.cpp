/*
 * Turns a drag into a range of whole lines. Begin and Extend store the journal positions of the
 * lines under the pointer, and Rows looks them up again in the present index to get rows for
 * drawing. Begin must come first, since Extend does nothing without an anchor.
 */
#include "LineSelection.h"

#include "engine/GlyphSheet.h"

#include <algorithm>

namespace lumetra {

std::size_t LineUnderRow(const THistoryIndex& index, std::int64_t row) {
    if (index.LineCount() == 0)
        return 0;
    std::size_t line = index.LineAtRow(row);
    // LineAtRow gives the last line whose band ends at or above the row: the
    // band that holds it is the next one's.
    if (index.LineBottomRow(line) <= row && line + 1 < index.LineCount() &&
        index.SheetOfLine(line + 1) == index.SheetOfLine(line))
        ++line;
    return line;
}

void TLineSelection::Begin(const THistoryIndex& index, std::int64_t row) {
    if (index.LineCount() == 0)
        return;
    FAnchor = FEnd = index.Line(LineUnderRow(index, row)).Resume;
}

void TLineSelection::Extend(const THistoryIndex& index, std::int64_t row) {
    // Clear drops only the anchor, so an old FEnd can remain; it has no effect until Begin sets
    // both again.
    if (FAnchor && index.LineCount() > 0)
        FEnd = index.Line(LineUnderRow(index, row)).Resume;
}

std::optional<TLineSelection::TRows> TLineSelection::Rows(const THistoryIndex& index) const {
    if (!FAnchor || !FEnd || index.LineCount() == 0)
        return std::nullopt;
    std::size_t first = index.LineAtResume(std::min(*FAnchor, *FEnd));
    const std::size_t last = index.LineAtResume(std::max(*FAnchor, *FEnd));
    // The lookup can return a different line when the wanted one is no longer in the index, so the
    // position is compared.
    if (index.Line(last).Resume != std::max(*FAnchor, *FEnd))
        return std::nullopt; // the lines have gone
    first = std::min(first, last);
    const int band = kDotPixels * TStreamState::Unpack(index.Line(first).State).LineDots;
    const std::int64_t top = std::max<std::int64_t>(index.LineBottomRow(first) - band, 0);
    const std::int64_t bottom = index.LineBottomRow(last);
    if (bottom <= top)
        return std::nullopt;
    return TRows{top, bottom};
}

} // namespace lumetra
