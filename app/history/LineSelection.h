// Whole printed lines chosen by dragging over the paper, in history lines: from
// the line under the press to the line under the pointer, either way. Kept by
// the lines' journal positions, so it stays on the same lines while the view
// moves, bytes come in or earlier sessions load.
//
// UI thread only; the window owns it and passes the history's index in.
#pragma once

#include "journal/HistoryIndex.h"

#include <cstdint>
#include <optional>

namespace lumetra {

// The index line whose band holds history row `row` (clamped to the lines).
std::size_t LineUnderRow(const THistoryIndex& index, std::int64_t row);

class TLineSelection {
  public:
    void Begin(const THistoryIndex& index, std::int64_t row);
    void Extend(const THistoryIndex& index, std::int64_t row);
    void Clear() { FAnchor.reset(); }
    bool Empty() const { return !FAnchor; }

    // The selected lines' history rows [top, bottom); none when empty or when
    // its lines have gone.
    struct TRows {
        std::int64_t Top = 0, Bottom = 0;
    };
    std::optional<TRows> Rows(const THistoryIndex& index) const;

  private:
    std::optional<TJournalPos> FAnchor, FEnd; // Resume of the first and last lines chosen
};

} // namespace lumetra
