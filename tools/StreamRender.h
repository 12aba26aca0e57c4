// lumetra-render's pictures of a print stream: the stream read in blocks and run
// through the interpreter, once, onto a paper that keeps only what the picture
// needs, so that the cost follows the stream's length at the interpreter's speed
// and the memory stays one picture, however long the stream.
//   TStreamRender: the paper at the end (a paper that draws only what still
//     shows then).
//   TSheetRender: the whole sheet (--sheet), as tall as the stream made it.
#pragma once

#include "InputBlocks.h"
#include "engine/DeferredPaper.h"
#include "engine/GlyphSheet.h"
#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"
#include "engine/SheetPaper.h"
#include "journal/HistoryIndex.h"
#include "qtimage/PaperImage.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumetra::tool {

// The interpreter on a paper of type TPaper, made from `paper...`, white and
// freshly reset, as the window has them when the program starts.
template <class TPaper> class TStreamRun {
  public:
    template <typename... TArgs> explicit TStreamRun(TArgs... paper) : FPaper(paper...) {
        FInterpreter.ResetStream();
        FPaper.ClearPaper();
    }

    // The interpreter, for a caller that attaches a printer mirror.
    TBasicPrintStream<TPaper>& Interpreter() { return FInterpreter; }

    // Runs every byte of `input` through the interpreter, one at a time, in order.
    void Run(TInputBlocks& input) {
        input.ForEach([this](const std::uint8_t* bytes, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                FInterpreter.ProcessByte(bytes[i]);
        });
    }

  protected:
    const TGlyphSheet FSheet;
    TPaper FPaper;
    TBasicPrintStream<TPaper> FInterpreter{FSheet, FPaper};
};

class TStreamRender : public TStreamRun<TDeferredPaper> {
  public:
    explicit TStreamRender(int height) : TStreamRun(height) {}

    // The paper as it stands, as a picture that reads the paper's own raster (no
    // second copy); valid while this object lives and runs nothing more.
    QImage Picture() {
        TPaperStrip& paper = FPaper.Draw();
        paper.StraightenRing();
        return PaperImageView(paper);
    }
};

class TSheetRender : public TStreamRun<TSheetPaper> {
  public:
    static constexpr std::int64_t kMaxRows = 1000000;

    // A sheet goes on as far as one of the history's does.
    TSheetRender() : TStreamRun(kMaxSheetScroll, kMaxRows) {}

    // The sheet as a picture that reads the paper's own rows; valid while this
    // object lives and runs nothing more. Once, at the end. Throws when the sheet
    // is too tall for one picture or there is no memory for it.
    QImage Picture() {
        const std::int64_t rows = FPaper.Rows();
        if (rows > kMaxRows)
            throw std::runtime_error("the sheet is " + std::to_string(rows) +
                                     " rows high, more than one picture of at most " +
                                     std::to_string(kMaxRows) + " holds");
        const TPixel* pixels = FPaper.Finish();
        if (!pixels)
            throw std::runtime_error("not enough memory for a picture of " + std::to_string(rows) +
                                     " rows");
        return RowsImageView(pixels, static_cast<int>(rows));
    }
};

} // namespace lumetra::tool
