// How large the paper is drawn on a screen that scales. The paper's pixels are a
// grid: a dot is 2 x 2 pixels and the dots are 3 pixels apart, so every paper
// pixel is either half of a dot or a gap between dots (and a cell's last two
// columns are gap too: 17 = 5 dots of 3 pixels plus 2). On screen each dot
// becomes Dot x Dot device pixels and each gap pixel Gap device pixels, the same
// for every dot and every gap, however large: at 150 % a dot of 3 and a gap of 1,
// at 175 % a dot of 3 and a gap of 2. At 100 % and 200 % that is the paper one to
// one and every pixel doubled. Pure geometry, no widgets; used by TPaperView.
#pragma once

#include <span>
#include <vector>

namespace lumetra {

struct TPaperScale {
    int Dot = 2; // device pixels a dot is wide and high (2 paper pixels)
    int Gap = 1; // device pixels per gap pixel of the paper
    int Pitch() const { return Dot + Gap; }
    bool operator==(const TPaperScale&) const = default;
};

// The largest paper that fits a place of `width` x `height` device pixels: the
// longest pitch (dot plus gap) for which some dot and gap fit, and of those the
// dot nearest to two thirds of the pitch, as the paper's own 2 and 1 are. Every
// dot and gap at least one pixel, and never a dot smaller than the gap; when not
// even that fits, a dot and a gap of one pixel.
TPaperScale ChoosePaperScale(int width, int height);

// Where the top rows of the dot rows lie in a picture of the paper's rows: from
// row From on, rows r with (r - DotTop) divisible by 3 begin a dot row, the two
// after each are its second row and the gap. The live paper has one, {0, 1}
// (its 529 rows end with a whole dot row); a page of the history has one per sheet
// it shows, as each sheet ends with the paper's bottom edge.
struct TRowPhase {
    int From = 0;
    int DotTop = 1;
};

// The device pixels that each paper column and row takes at a scale: the start of
// each and the whole length. Rows follow `phases` (sorted by From; empty: the live
// paper's).
class TPaperPixels {
  public:
    TPaperPixels(TPaperScale scale, int columns, int rows, std::span<const TRowPhase> phases = {});

    int Width() const { return FColumns.back(); }
    int Height() const { return FRows.back(); }
    // Device offset of column x (0 ... columns, the last the whole width).
    int ColumnStart(int x) const { return FColumns[static_cast<std::size_t>(x)]; }
    int RowStart(int y) const { return FRows[static_cast<std::size_t>(y)]; }
    // The paper row drawn at device offset `y` from the paper's top; outside the
    // paper, the rows it would be at the paper's mean row height.
    int RowAt(int y) const;

  private:
    std::vector<int> FColumns; // prefix sums: columns + 1 entries
    std::vector<int> FRows;    // rows + 1 entries
};

// The width and height of the live paper (340 x 529 pixels) at `scale`.
int PaperPixelsWide(TPaperScale scale);
int PaperPixelsHigh(TPaperScale scale);

} // namespace lumetra
