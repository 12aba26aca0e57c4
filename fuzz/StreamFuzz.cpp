// libFuzzer target: any byte stream through the print-stream interpreter, onto a
// paper of any height and, through the printer mirror, onto a recording printer
// of any page height and resolution. Besides the sanitizers it checks what must
// hold for every stream: the column stays on the cell grid and in range, a line
// feed returns it to 0, the line height stays one the protocol can set, the
// paper holds only black and white, every strip lands on the page, and the same
// bytes always give the same paper. The same bytes on the sheet paper that
// lumetra-render --sheet reads through end with the window's paper as the
// sheet's bottom rows, or, past its limits, with no picture at all.
#include "engine/GlyphSheet.h"
#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"
#include "engine/SheetPaper.h"
#include "engine/StreamBytes.h"
#include "hardcopy/PrinterDevice.h"
#include "hardcopy/PrinterMirror.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace lumetra;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// The whole-paper checks look at every pixel: left out of the coverage
// instrumentation, which would make them most of the run's time.
__attribute__((no_sanitize("coverage"))) bool OnlyBlackAndWhite(const TPaperStrip& paper) {
    for (int y = 0; y < paper.Height(); ++y)
        for (int x = 0; x < paper.Width(); ++x)
            if (paper.Row(y)[x] != kBlack && paper.Row(y)[x] != kWhite)
                return false;
    return true;
}

__attribute__((no_sanitize("coverage"))) bool SamePaper(const TPaperStrip& a,
                                                        const TPaperStrip& b) {
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Row(y)[x] != b.Row(y)[x])
                return false;
    return true;
}

class TRecordingPrinter final : public TPrinterDevice {
  public:
    TRecordingPrinter(int pageHeight, int dpiX, int dpiY)
        : FPageHeight(pageHeight), FDpiX(dpiX), FDpiY(dpiY) {}
    bool Printing() const override { return true; }
    int PageHeight() const override { return FPageHeight; }
    int DpiX() const override { return FDpiX; }
    int DpiY() const override { return FDpiY; }
    void NewPage() override { ++Pages; }
    void DrawStrip(const TGlyphSheet&, const TRect& strip, int x, int y, int width,
                   int height) override {
        Check(strip.Width > 0 && strip.Height > 0);
        Check(x >= 0 && y >= 0 && width > 0 && height > 0);
        // Every strip starts on the page, and the guard line keeps lines of up to 8
        // dots on it. (The 16-dot line before the first line-height escape may
        // reach past a page's bottom by up to 16 screen pixels.)
        Check(y < FPageHeight);
        if (strip.Height <= stream::kMaxLineDots * kDotPixels)
            Check(y + height <= FPageHeight);
    }
    int Pages = 1;

  private:
    int FPageHeight, FDpiX, FDpiY;
};

// The paper after `bytes`, with a printer behind it when `printer` is given.
void Run(TPaperStrip& paper, const std::uint8_t* bytes, std::size_t size,
         TRecordingPrinter* printer) {
    static const TGlyphSheet sheet;
    TPrintStream stream(sheet, paper);
    stream.ResetStream();
    paper.ClearPaper();
    std::optional<TPrinterMirror> mirror;
    if (printer) {
        mirror.emplace(*printer);
        stream.SetHardCopy(&*mirror);
    }
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = bytes[i];
        stream.ProcessByte(b);
        const TStreamState& state = stream.State();
        Check(state.ColumnX >= 0 && state.ColumnX <= TPrintStream::kColumnLimit);
        Check(state.ColumnX % kCellWidth == 0);
        Check((state.LineDots >= 1 && state.LineDots <= stream::kMaxLineDots) ||
              state.LineDots == 16);
        // After any byte but an escape, a line feed is a line feed.
        if (b == stream::kLineFeed && !(i > 0 && bytes[i - 1] == stream::kEscape))
            Check(state.ColumnX == 0 && !state.Escape);
        if (printer)
            Check(mirror->PenY() >= 0);
    }
    stream.SetHardCopy(nullptr);
}

// The bytes on a sheet paper: a sheet that started no new one ends with the
// window-high paper `window` (the same bytes on a 529-row paper) as its bottom.
__attribute__((no_sanitize("coverage"))) void CheckSheet(const std::uint8_t* bytes,
                                                         std::size_t size, std::uint32_t maxScroll,
                                                         std::int64_t maxRows) {
    static const TGlyphSheet sheet;
    TSheetPaper paper(maxScroll, maxRows);
    TBasicPrintStream<TSheetPaper> stream(sheet, paper);
    stream.ResetStream();
    paper.ClearPaper();
    for (std::size_t i = 0; i < size; ++i)
        stream.ProcessByte(bytes[i]);
    const std::int64_t rows = paper.Rows();
    Check(rows >= paper.Height());
    const TPixel* kept = paper.Finish();
    Check((kept != nullptr) == paper.Kept());
    if (!kept)
        return;
    for (std::int64_t i = 0; i < rows * paper.Width(); ++i)
        Check(kept[i] == kBlack || kept[i] == kWhite);
    if (maxScroll != UINT32_MAX)
        return;
    TPaperStrip window(paper.Height());
    Run(window, bytes, size, nullptr);
    const TPixel* bottom = kept + (rows - paper.Height()) * paper.Width();
    for (int y = 0; y < window.Height(); ++y)
        Check(std::memcmp(bottom + std::size_t(y) * paper.Width(), window.Row(y),
                          std::size_t(paper.Width()) * sizeof(TPixel)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    // The first bytes choose the paper and the printer; the rest is the stream.
    const int height = 24 + (data[0] & 31) * 4; // 24 to 148
    const bool printing = data[1] & 1;
    const int dpi = 72 << (data[1] >> 1 & 3); // 72 to 576
    const int pageHeight = 200 + data[2] * 40;
    const std::uint8_t* const head = data;
    data += 3;
    size -= 3;

    TPaperStrip paper(height);
    TRecordingPrinter printer(pageHeight, dpi, dpi);
    Run(paper, data, size, printing ? &printer : nullptr);
    Check(OnlyBlackAndWhite(paper));

    TPaperStrip again(height);
    TRecordingPrinter printerAgain(pageHeight, dpi, dpi);
    Run(again, data, size, printing ? &printerAgain : nullptr);
    Check(SamePaper(paper, again));
    Check(printer.Pages == printerAgain.Pages);

    // A sheet limit from the first byte: none, or a few windows high; a scroll
    // limit that starts new sheets now and then, or never.
    const std::int64_t maxRows = head[0] & 32 ? 600 + head[2] * 8 : 1000000;
    const std::uint32_t maxScroll = head[1] & 8 ? 2000 + head[2] * 16 : UINT32_MAX;
    CheckSheet(data, size, maxScroll, maxRows);
    return 0;
}
