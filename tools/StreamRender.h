// lumetra-render's picture of a print stream: the stream read in blocks and run
// through the interpreter onto a paper that draws only what still shows at the
// end, so that the cost follows the stream's length at the interpreter's speed
// and the memory stays one paper, however long the stream.
#pragma once

#include "InputBlocks.h"
#include "engine/DeferredPaper.h"
#include "engine/GlyphSheet.h"
#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"
#include "qtimage/PaperImage.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumetra::tool {

class TStreamRender {
  public:
    // A white paper of `height` rows and a freshly reset interpreter, as the
    // window has when the program starts.
    explicit TStreamRender(int height) : FPaper(height) {
        FInterpreter.ResetStream();
        FPaper.ClearPaper();
    }

    // The interpreter, for a caller that attaches a printer mirror.
    TBasicPrintStream<TDeferredPaper>& Interpreter() { return FInterpreter; }

    // Runs every byte of `input` through the interpreter, one at a time, in order.
    void Run(TInputBlocks& input) {
        input.ForEach([this](const std::uint8_t* bytes, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                FInterpreter.ProcessByte(bytes[i]);
        });
    }

    // The paper as it stands, as a picture that reads the paper's own raster (no
    // second copy); valid while this object lives and runs nothing more.
    QImage Picture() {
        TPaperStrip& paper = FPaper.Draw();
        paper.StraightenRing();
        return PaperImageView(paper);
    }

  private:
    const TGlyphSheet FSheet;
    TDeferredPaper FPaper;
    TBasicPrintStream<TDeferredPaper> FInterpreter{FSheet, FPaper};
};

} // namespace lumetra::tool
