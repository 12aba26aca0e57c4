#include "LineEdges.h"

#include <algorithm>

namespace lumetra {

std::int64_t EdgeAtOrBefore(const THistoryIndex& index, std::int64_t row) {
    if (index.LineCount() == 0 || row <= 0)
        return std::max<std::int64_t>(row, 0);
    const THistorySheet& sheet = index.Sheet(index.SheetAtRow(row));
    if (row <= sheet.Row)
        return sheet.Row;
    const std::int64_t bottom = index.LineBottomRow(index.LineAtRow(row));
    // Above a sheet's first line (the blank start of a short sheet) only its
    // top is an edge.
    return bottom <= row ? std::max(bottom, sheet.Row) : sheet.Row;
}

std::int64_t EdgeAfter(const THistoryIndex& index, std::int64_t row) {
    if (index.LineCount() == 0)
        return row + 1;
    const std::size_t k = index.SheetAtRow(row);
    if (row < index.Sheet(k).Row)
        return index.Sheet(k).Row;
    // LineAtRow gives the last line whose bottom is at or above the row: the
    // next one's is below it, except at a sheet's first lines (their bottoms
    // can lie below later rows of its blank start), hence a few steps.
    const std::size_t end = index.SheetEndLine(k);
    for (std::size_t i = index.LineAtRow(row), steps = 0; i < end && steps < 4; ++i, ++steps) {
        const std::int64_t bottom = index.LineBottomRow(i);
        if (bottom > row)
            return bottom;
    }
    if (k + 1 < index.SheetCount())
        return index.Sheet(k + 1).Row;
    return std::max(index.Rows(), row + 1);
}

std::int64_t EdgeAtOrAfter(const THistoryIndex& index, std::int64_t row) {
    const std::int64_t before = EdgeAtOrBefore(index, row);
    return before == row ? row : EdgeAfter(index, row);
}

std::size_t SheetNumber(const THistoryIndex& index, std::size_t k) {
    std::size_t number = 0;
    for (std::size_t i = 0; i <= k && i < index.SheetCount(); ++i)
        number += index.Sheet(i).Blank() ? 0 : 1;
    return number;
}

std::size_t SheetNumbers(const THistoryIndex& index) {
    return index.SheetCount() == 0 ? 0 : SheetNumber(index, index.SheetCount() - 1);
}

std::size_t SheetOfNumber(const THistoryIndex& index, std::size_t number) {
    for (std::size_t k = 0, n = 0; k < index.SheetCount(); ++k)
        if (!index.Sheet(k).Blank() && ++n == number)
            return k;
    return index.SheetCount();
}

} // namespace lumetra
