// A PDF of the printer's pages, written by us: the device that the history's
// "save as PDF" and lumetra-render --pdf print on (the Print button and Ctrl+P
// print through Qt's printer, hardcopy/QtPrinterDevice.h).
//
// The pages are the ones Qt's PDF printer gave for the same calls, down to the
// pixel: an A4 page with Qt's margins of 10 points, the same page matrix and,
// for every glyph strip, the same two matrices around the same 1-bit image, so a
// renderer computes every image's place with the same arithmetic. What differs
// is how it is said, so that a page costs a small part of what Qt's painter made
// of it:
//
//   - the strips are the glyphs of Type 3 fonts (one per band height) whose
//     glyph procedures draw the strip's image; a line of the paper is one text
//     show, its cells placed by whole printer pixels, in a marked-content span
//     with an empty /ActualText so that text extractors take nothing from it;
//   - the printed text is an invisible text layer (text render mode 3) in fonts
//     with the widths and metrics of the monospaced font Qt used for it, one
//     glyph per cell at the cell, as hardcopy/PdfTextLayer.h laid it;
//   - fonts, images and resources are written once, after the last page; a page
//     is its content stream and its page object, written when it ends.
//
// The content is plain text (no compression): a page of listing takes about as
// much as Qt's compressed one did. The output depends only on the calls and the
// time of /CreationDate (SOURCE_DATE_EPOCH, seconds since 1970, replaces it), so
// that it can be made byte for byte again.
//
// Memory: one page's content, the used strips and 12 bytes a page for the
// cross-reference table and the page tree. One thread; Begin opens (creates or
// truncates) the file, End writes its end and closes it. Write failures throw
// TOutputError with the system's words.
#pragma once

#include "hardcopy/PrinterDevice.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace lumetra {

class TPdfWriter final : public TPrinterDocument {
  public:
    static constexpr int kDefaultDpi = 600;

    // A document for the file `name`, A4 at `dpi` printer pixels per inch (72 to
    // 2400), titled `title` (UTF-8).
    TPdfWriter(std::filesystem::path name, int dpi, std::string title);
    ~TPdfWriter();
    TPdfWriter(const TPdfWriter&) = delete;
    TPdfWriter& operator=(const TPdfWriter&) = delete;

    // Opens the file and the first page. Throws TOutputError.
    void Begin() override;
    // Writes the end and closes the file; a document into which no black dot was
    // drawn is discarded instead (false). Throws TOutputError.
    bool End() override;
    // Stops writing; what is in the file is no PDF (the caller removes it).
    void Abort() override;

    bool Printing() const override { return FFile != nullptr; }
    int PageHeight() const override { return FPageHeight; }
    int DpiX() const override { return FDpi; }
    int DpiY() const override { return FDpi; }
    void NewPage() override;
    void DrawStrip(const TGlyphSheet& sheet, const TRect& strip, int x, int y, int width,
                   int height) override;
    void DrawRows(const TPixel* pixels, int columns, int rows, int x, int y, int width,
                  int height) override;

    // Pages begun in this document.
    std::size_t Pages() const { return FPageObjects.size() + (FFile ? 1 : 0); }
    // How many cells the text layer holds for the line it has not laid yet.
    std::size_t TextLayerCells() const { return FCells.size(); }

  private:
    // The strips of one band: a Type 3 font whose codes are the printer's bytes.
    struct TStripFont {
        int Width = 0, Height = 0;           // printer pixels
        int Rows = 0;                        // the strip's height on the glyph sheet
        int Other = 0;                       // the other step between cells, once seen
        std::array<std::int8_t, 256> Ink{};  // by byte: 0 not seen, 1 blank, 2 a black dot
        std::array<std::string, 256> Bits;   // by byte: the strip's image, once seen
        std::array<std::int8_t, 256> Used{}; // by code
    };
    static constexpr int kOtherCodes = 128;
    struct TCell {
        int X;
        int Glyph; // 1..63
    };

    void Put(const std::string& s) { FOut += s; }
    void Flush();
    void StartObject(std::uint32_t number);
    std::uint32_t NewObject();
    void WriteStream(std::uint32_t number, const std::string& dictionary, const std::string& data);

    void StartPage();
    void EndPage();
    void PutPending(std::int64_t next);
    void CloseShow();   // ends the text show of the strips, if one is open
    void CloseStrips(); // ends the strips' text object, if one is open
    void AddCell(const TRect& strip, int x, int y, int width, int height);
    void LayCells(); // the text layer's line so far, into the page's text
    void WriteTrailer();

    std::filesystem::path FName;
    int FDpi;
    std::string FTitle;

    // Geometry, from Qt's page layout for A4 with 10-point margins at FDpi.
    int FPageHeight = 0, FPaperWidth = 0;
    std::string FPageMatrix; // the page's first line
    int FMediaWidth = 0, FMediaHeight = 0;

    std::FILE* FFile = nullptr;
    std::string FOut; // written, not yet flushed
    std::uint64_t FFlushed = 0;
    std::vector<std::uint64_t> FOffsets{0}; // by object number
    std::vector<std::uint32_t> FPageObjects;
    bool FDrawn = false;

    // The page being written: its strips (and pictures), its text layer.
    std::string FPage, FText;
    bool FInStrips = false, FHaveLine = false;
    int FShowFont = -1;
    std::int64_t FLineX = 0, FLineY = 0, FCurX = 0;
    std::string FShow; // the strips' show being written
    bool FShowInString = false, FShowAdjusted = false;
    int FPendingCode = -1; // the last strip's code waits for the step to the next
    std::int64_t FPendingX = 0;
    int FLastFont = -1, FLastWidth = 0, FLastHeight = 0, FLastRows = 0;

    std::map<std::tuple<int, int, int>, int> FFontOf; // (width, height, rows) -> index
    std::vector<TStripFont> FFonts;

    // Pictures (DrawRows): each distinct one in a row is an image of its own.
    std::vector<TPixel> FRowsPixels;
    int FRowsColumns = 0, FRowsRows = 0;
    std::vector<std::uint32_t> FPictures; // object numbers, /P0, /P1, ...

    // The text layer's line (as TPdfTextLayer collects it).
    int FCellY = 0, FCellWidth = 0, FCellHeight = 0;
    std::vector<TCell> FCells;
    bool FMarksUsed = false, FTextUsed = false;
    bool FTextPlaced = false; // the page's text has a line to move on from
    int FTextSize = 0, FTextWidth = 0;
    char FTextFont = 0;
    double FTextLineX = 0, FTextBase = 0;
};

// The number as Qt's PDF writer prints it: at most nine digits in all, the
// fraction cut, not rounded ("0.120000000", "4.82352941", "832.039999", "38").
std::string PdfReal(double value);

} // namespace lumetra
