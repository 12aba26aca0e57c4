// The edges between printed lines on the history strip, for moves that keep the
// line at the view's top edge whole: a line's bottom edge (the top edge of the
// line after it) and each sheet's top are edges.
//
// Pure functions of the index; the scrollback calls them on the UI thread.
#pragma once

#include "journal/HistoryIndex.h"

#include <cstddef>
#include <cstdint>

namespace lumetra {

// The last edge at or above history row `row` (row itself when it is one).
std::int64_t EdgeAtOrBefore(const THistoryIndex& index, std::int64_t row);
// The first edge below `row` (strictly); the strip's end when there is none.
std::int64_t EdgeAfter(const THistoryIndex& index, std::int64_t row);
// The first edge at or below `row`.
std::int64_t EdgeAtOrAfter(const THistoryIndex& index, std::int64_t row);

// The user's sheet numbers count only the sheets with something printed on
// them: a start or a clear with nothing printed is a tear mark, no sheet.
// The number of sheet k: that of the last printed sheet at or before it, 0 when
// there is none.
std::size_t SheetNumber(const THistoryIndex& index, std::size_t k);
// How many printed sheets there are.
std::size_t SheetNumbers(const THistoryIndex& index);
// The sheet with number `number` (1-based); the sheet count when there is none.
std::size_t SheetOfNumber(const THistoryIndex& index, std::size_t number);

} // namespace lumetra
