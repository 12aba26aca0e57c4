// The print-stream interpreter: turns the bytes the calculator side sends into
// character cells on the paper strip (and, through the hard-copy hooks, on a printer).
//
// What each byte means is in StreamBytes.h; the state it carries from byte to
// byte, and how each byte steps it, in StreamState.h.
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
#include "StreamState.h"

#include <cstdint>

namespace lumetra {

class TDeferredPaper;
class TSheetPaper;

template <class TPaper> class TBasicPrintStream {
  public:
    static constexpr std::int32_t kColumnLimit = TStreamState::kColumnLimit;

    TBasicPrintStream(const TGlyphSheet& sheet, TPaper& paper) : FSheet(sheet), FPaper(paper) {}

    void SetHardCopy(THardCopyHooks* hooks) { FHooks = hooks; }

    // Back to the state of a fresh stream (the pen is the mirror's to reset).
    void ResetStream() { FState = TStreamState{}; }
    const TStreamState& State() const { return FState; }
    void Restore(const TStreamState& state) { FState = state; }

    void ProcessByte(std::uint8_t b);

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
