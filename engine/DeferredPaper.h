// A paper that draws late: it takes the same calls from the interpreter as
// TPaperStrip, but keeps only the strips that can still show on a paper of its
// height, and draws them onto a real TPaperStrip when asked. The picture is then
// exactly the one a TPaperStrip given every call would hold.
//
// Why: a long stream puts millions of strips on a paper that shows only its last
// few hundred rows. A strip is lost for good once the paper has moved up by its
// height since it was put; and a strip is hidden under a later one put in the
// same column, no lower, and at least as tall, before the paper moves. So a
// stream costs the interpreter's time, not one copy of every strip.
//
// How: each strip goes into a log at once. While the paper does not move, each
// of the 20 columns remembers which of its strips still show, tallest first; a
// new strip marks those it covers as hidden. When the paper moves, the strips
// since the last move become one step of the log, which remembers how far the
// paper had moved; steps that have moved out of sight leave the log. Columns
// never overlap, so the order between them does not matter. When the log grows
// past a bound (a very tall paper), it is drawn onto the real paper early and
// the drawing goes on from there.
//
// One thread; the glyph sheet must outlive the paper.
#pragma once

#include "GlyphSheet.h"
#include "PaperStrip.h"
#include "Raster.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumetra {

class TDeferredPaper {
  public:
    // At most about this many strips wait in the log before it is drawn early: 6
    // bytes each, so the log stays within 12 MB and a paper of 10^6 rows filled
    // with lines of 20 cells is drawn once, at the end.
    static constexpr std::size_t kMaxLogged = (std::size_t{1} << 21) - 4096;

    explicit TDeferredPaper(int height = kPaperHeight, std::size_t maxLogged = kMaxLogged);

    int Width() const { return kPaperWidth; }
    int Height() const { return FHeight; }

    // The calls TPaperStrip takes from the interpreter, with the same effect on
    // the final picture. There is no view to tell.
    void ClearPaper();
    void ScrollPaper(int dots);
    void PutStrip(const TGlyphSheet& sheet, const TRect& strip, int x) {
        if (x >= kPaperWidth)
            return; // right of the paper: nothing changes
        if (strip.Width != kCellWidth || x < 0 || x % kCellWidth != 0 || &sheet != FSheet ||
            static_cast<unsigned>(strip.Left) > 0xFFu ||
            static_cast<unsigned>(strip.Top) > 0xFFFFu ||
            static_cast<unsigned>(strip.Height) > 0xFFu) {
            PutOddStrip(sheet, strip, x);
            return;
        }
        const int c = x / kCellWidth;
        TColumn& column = FColumns[static_cast<std::size_t>(c)];
        int n = column.Count;
        for (; n > 0; --n) {
            TLogged& below = FLog.At(column.Shown[static_cast<std::size_t>(n - 1)]);
            if (below.Height > strip.Height)
                break;
            below.Hidden = 1;
        }
        column.Count = n;
        if (n == kColumnDepth) {
            PutOddStrip(sheet, strip, x);
            return;
        }
        // Filled in place: a strip built on the stack and copied stalls the copy.
        column.Shown[static_cast<std::size_t>(n)] = FLog.End();
        TLogged& logged = FLog.Append();
        logged.Top = static_cast<std::uint16_t>(strip.Top);
        logged.Left = static_cast<std::uint8_t>(strip.Left);
        logged.Height = static_cast<std::uint8_t>(strip.Height);
        logged.Column = static_cast<std::uint8_t>(c);
        logged.Hidden = 0;
        column.Count = n + 1;
        FColumnsInUse |= 1u << c;
        if (FLog.End() - FStepBegin > kStepLimit)
            CompactStep();
    }
    void RefreshView() {}

    // Draws everything still waiting and gives the paper: white where nothing
    // was drawn, the same height. Further calls go on from there.
    TPaperStrip& Draw();

  private:
    // Strips of distinct heights one column can hold while the paper stands
    // (the interpreter's bands come in nine heights).
    static constexpr int kColumnDepth = 16;
    static constexpr int kColumns = kPaperWidth / kCellWidth;
    static_assert(kColumns <= 32);

    // A step that keeps this many strips, most of them hidden, is compacted.
    static constexpr std::size_t kStepLimit = 4 * kColumns * kColumnDepth;

    struct TColumn {
        int Count = 0;
        std::array<std::size_t, kColumnDepth> Shown{}; // log positions, tallest first
    };
    // A strip of the sheet, 17 pixels wide, in a column of the paper.
    struct TLogged {
        std::uint16_t Top = 0;
        std::uint8_t Left = 0;
        std::uint8_t Height = 0;
        std::uint8_t Column = 0;
        std::uint8_t Hidden = 0; // covered by a later strip in its column
    };
    // The strips of one stretch during which the paper did not move.
    struct TStep {
        std::uint64_t Moved = 0; // rows the paper had moved up when they were put
        std::size_t End = 0;     // log position after its last strip
    };
    // A first-in first-out queue in one growing block. Positions count from the
    // queue's making (or last Clear) and stay valid while their item is queued.
    template <class T> class TRing {
      public:
        std::size_t Begin() const { return FBegin; }
        std::size_t End() const { return FEnd; }
        std::size_t Size() const { return FEnd - FBegin; }
        bool Empty() const { return FEnd == FBegin; }
        T& At(std::size_t position) { return FItems[position & FMask]; }
        const T& At(std::size_t position) const { return FItems[position & FMask]; }
        // Returns the item's position.
        std::size_t PushBack(const T& item) {
            Append() = item;
            return FEnd - 1;
        }
        // A new item at the end, to be filled in.
        T& Append() {
            if (FEnd - FBegin == FCapacity)
                Grow();
            return FItems[FEnd++ & FMask];
        }
        void PopFrontTo(std::size_t position) { FBegin = position; }
        void PopBackTo(std::size_t position) { FEnd = position; }
        void Clear() { FBegin = FEnd = 0; }

      private:
        void Grow() {
            std::vector<T> items(std::max<std::size_t>(64, FCapacity * 2));
            const std::size_t mask = items.size() - 1;
            for (std::size_t p = FBegin; p != FEnd; ++p)
                items[p & mask] = At(p);
            FItems.swap(items);
            FCapacity = FItems.size();
            FMask = mask;
        }
        std::vector<T> FItems;
        std::size_t FCapacity = 0;
        std::size_t FMask = 0;
        std::size_t FBegin = 0, FEnd = 0;
    };

    void EndStep();
    void CompactStep();
    void DropHidden();
    TPaperStrip& Paper();
    void MovePaperTo(std::uint64_t moved);
    void PutOddStrip(const TGlyphSheet& sheet, const TRect& strip, int x);

    int FHeight;
    std::size_t FMaxLogged;
    const TGlyphSheet* FSheet = nullptr; // the sheet the column stacks refer to
    std::array<TColumn, kColumns> FColumns{};
    std::uint32_t FColumnsInUse = 0; // one bit for each column that holds strips
    std::uint64_t FMoved = 0;        // rows moved up since the paper was made
    TRing<TStep> FSteps;
    TRing<TLogged> FLog;
    std::size_t FStepBegin = 0;        // log position of the first strip since the paper last moved
    std::optional<TPaperStrip> FPaper; // made when first drawn
    std::uint64_t FPaperMoved = 0;     // FMoved when FPaper was last brought up to date
};

} // namespace lumetra
