// The print-stream interpreter: turns the bytes the calculator side sends into
// character cells on the paper strip (and, through the hard-copy hooks, on a printer).
//
// What each byte means is in StreamBytes.h.
// Runs on one thread only (the UI thread); bytes must arrive one at a time.
//
// The paper is a template parameter so that a tool can run the same interpreter
// on a paper that draws late (TDeferredPaper) or one that keeps the whole sheet
// (TSheetPaper); the program and everything that shows the paper use
// TPrintStream, on a TPaperStrip.
#pragma once

#include "GlyphSheet.h"
#include "HardCopyHooks.h"
#include "PaperStrip.h"

#include <cstdint>

namespace lumetra {

// What the interpreter carries from one byte to the next: a replay that resumes
// in the middle of a stream starts from one of these. The printer's pen is not in
// it: it belongs to the hard-copy mirror, and no byte needs it to draw the paper.
struct TStreamState {
    std::int32_t ColumnX = 0;   // x of the next cell on the paper, screen pixels
    bool Escape = false;        // an escape came and the next byte is its argument
    std::int32_t LineDots = 16; // current line height in dot rows
    // The state in 32 bits, for indexes that keep one per printed line.
    std::uint32_t Pack() const;
    static TStreamState Unpack(std::uint32_t packed);
    friend bool operator==(const TStreamState&, const TStreamState&) = default;
};

class TDeferredPaper;
class TSheetPaper;

template <class TPaper> class TBasicPrintStream {
  public:
    // The column stops growing here: far past the paper's right edge and past the
    // right edge of any printer page, yet small enough that printer arithmetic on it
    // cannot overflow. Nothing visible changes for the cells beyond it.
    static constexpr std::int32_t kColumnLimit = kCellWidth * 4096;

    TBasicPrintStream(const TGlyphSheet& sheet, TPaper& paper) : FSheet(sheet), FPaper(paper) {}

    void SetHardCopy(THardCopyHooks* hooks) { FHooks = hooks; }

    // Back to the state of a fresh stream (the pen is the mirror's to reset).
    void ResetStream() { FState = TStreamState{}; }
    const TStreamState& State() const { return FState; }
    void Restore(const TStreamState& state) { FState = state; }

    void ProcessByte(std::uint8_t b);
    void DrawCharacter(std::uint8_t b);

    // The Adv button: one line of 8 dots on the paper and on the printer; the line
    // height and the column are left alone.
    void AdvanceLine();

  private:
    bool CheckPrinterPage() { return FHooks && FHooks->CheckPrinterPage(); }
    void AdvancePrinter(std::int32_t dots) {
        if (FHooks)
            FHooks->AdvancePrinter(dots);
    }

    const TGlyphSheet& FSheet;
    TPaper& FPaper;
    THardCopyHooks* FHooks = nullptr;
    TStreamState FState;
};

extern template class TBasicPrintStream<TPaperStrip>;
extern template class TBasicPrintStream<TDeferredPaper>;
extern template class TBasicPrintStream<TSheetPaper>;

using TPrintStream = TBasicPrintStream<TPaperStrip>;

} // namespace lumetra
