/*
 * Writes a PDF 1.4 file by hand: printed strips become glyphs of Type 3 bitmap fonts, pixel rows
 * become images, and an invisible text layer spells what the strips show. Begin() opens the file
 * and the first page; drawing adds to the page's content in memory, and EndPage() turns it into
 * objects. The last strip waits until the next one's place is known, and a line's cells wait until
 * the line changes. End() closes both, then writes the fonts, resources, page tree and
 * cross-reference table, since only then is it known what was used.
 */
#include "PdfWriter.h"

#include "OutputFile.h"
#include "engine/GlyphSheet.h"
#include "engine/TextCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QImageWriter>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace lumetra {

namespace {

// The dictionaries below name these objects by literal references (2 0 R, 4 0 R, /Root 1 0 R,
// /Info 3 0 R), so a change here has to be made there too. The page tree and the resources are
// written last but referred to from the start, which is why their numbers are fixed; NewObject()
// hands out numbers from 5 on.
constexpr std::uint32_t kCatalog = 1, kPageTree = 2, kInfo = 3, kResources = 4, kFirstFree = 5;
// A threshold, not a limit: the buffer is checked after a page, a font or a table entry, so one
// large page or picture can take it well beyond this.
constexpr std::size_t kFlushAt = 1 << 20;

// The monospaced font of the text layer, as Qt embedded it (DejaVu Sans Mono):
// its advance in 1/2048 em, its width, ascent, descent and box in 1/1000 em.
constexpr int kMonoAdvance2048 = 1233;
// The same advance in thousandths of an em: 1233 * 1000 / 2048 is about 602. LayCells() reckons
// with it as 0.602, so the two have to change together.
constexpr const char* kMonoWidth = "602";
constexpr const char* kFontMetrics =
    "/Flags 4/FontBBox[-558.593750 -374.511718 717.773437 1028.32031]/ItalicAngle 0"
    "/Ascent 928.222656/Descent -235.839843/CapHeight 928.222656/StemV 43.9453125";
// The code of the combining mark in the marks font, and of the 'm' both text fonts
// carry (0.6 em wide, never shown): text extractors guess a Type 3 font's scale
// from its 'm', and with the usual width they take the size as it is given.
constexpr int kMarkCode = 33;
// The strip fonts' codes: the printer's byte for a glyph, one code for all the
// empty cells, and the same again 128 up for the strip whose advance is the other
// of the two steps between cells (81 and 82 pixels at 600 dpi).
constexpr int kEmptyCode = 96;
constexpr int kEmCode = 'm';

std::string Int(std::int64_t v) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

// Appends in place what Int() returns as a new string; 24 bytes hold any 64-bit value with its
// sign, which takes 20 characters at most.
void AppendInt(std::string& s, std::int64_t v) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    s.append(buffer, end);
}

// The glyph a strip was cut for, or -1 for the empty cells (bytes from 96 up).
int GlyphOfStrip(const TRect& strip) {
    // The sheet has eight cells to a row: a strip in the second row of cells and the third column
    // gives 1 * 8 + 2 = 10. The divisions round down, so a band that starts partway down a cell
    // still finds its cell.
    const int g = (strip.Top / kCellHeight) * 8 + strip.Left / kCellWidth;
    return g >= 0 && g < kGlyphCount ? g : -1;
}

// The printer's byte whose cell a strip was cut from.
int ByteOfStrip(const TRect& strip) {
    return kFirstGlyphByte + (strip.Top / kCellHeight) * 8 + strip.Left / kCellWidth;
}

// A byte in a literal string.
void PutStringByte(std::string& s, int byte) {
    // Unescaped, a parenthesis could end or nest the string and a backslash would take the next
    // byte with it.
    if (byte == '(' || byte == ')' || byte == '\\')
        s += '\\';
    s += static_cast<char>(byte);
}

// A PDF text string in UTF-16, big end first, behind a byte order mark: "m" becomes <FEFF006D>. A
// character outside the basic plane goes out as its two surrogates, which is what UTF-16 asks for.
std::string Utf16Hex(const QString& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex = "<FEFF";
    for (const QChar c : text) {
        const unsigned u = c.unicode();
        for (int shift = 12; shift >= 0; shift -= 4)
            hex += digits[(u >> shift) & 0xF];
    }
    return hex + ">";
}

// A ToUnicode CMap for one-byte codes.
std::string ToUnicode(const std::vector<std::pair<int, QString>>& codes) {
    std::string map = "/CIDInit/ProcSet findresource begin 12 dict begin begincmap"
                      "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def"
                      "/CMapName/Adobe-Identity-UCS def/CMapType 2 def\n"
                      "1 begincodespacerange<00><FF>endcodespacerange\n";
    // A bfchar block may hold at most 100 entries, so 150 codes go out as a block of 100 and one
    // of 50.
    for (std::size_t i = 0; i < codes.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, codes.size() - i);
        map += Int(static_cast<std::int64_t>(n)) + " beginbfchar\n";
        for (std::size_t k = i; k < i + n; ++k) {
            char code[8];
            std::snprintf(code, sizeof code, "<%02X>", codes[k].first);
            std::string hex = Utf16Hex(codes[k].second);
            hex.erase(1, 4); // no byte order mark
            map += std::string(code) + hex + "\n";
        }
        map += "endbfchar\n";
    }
    return map + "endcmap CMapName currentdict/CMap defineresource pop end end";
}

// `x` cut to 1/64 (toward zero), as Qt keeps glyph positions.
double Fixed64(double x) {
    // For example 1.03 * 64 is 65.92, cut to 65, which gives 1.015625.
    return static_cast<double>(static_cast<int>(x * 64.0)) / 64.0;
}

// The advance of the monospaced font at `pixels` as Qt measured it (1/64 pixel).
double MonoAdvance(int pixels) {
    // At 100 pixels the advance is 60.205 pixels or 3853.125 sixty-fourths, rounded to 3853, which
    // gives 60.203125.
    return std::round(pixels * kMonoAdvance2048 / 2048.0 * 64) / 64;
}

// Whether glyph g spells a base and a combining mark (x-bar).
bool HasMark(int g) {
    // Worked out once for all glyphs, on the first call. A spelling of more than one UTF-16 unit
    // counts as a base with a mark, the same test by which WriteTrailer() cuts the spelling to its
    // base.
    static const auto marks = [] {
        std::array<bool, kGlyphCount> has{};
        for (int i = 0; i < kGlyphCount; ++i) {
            const auto s = kGlyphSpelling[static_cast<std::size_t>(i)];
            has[static_cast<std::size_t>(i)] =
                QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).size() > 1;
        }
        return has;
    }();
    return marks[static_cast<std::size_t>(g)];
}

// SOURCE_DATE_EPOCH, when set, replaces the clock, so that two runs can give the same bytes. It
// has to be a whole non-negative number of seconds; an empty value or one like "12x" is passed
// over and the clock is used.
std::string CreationDate() {
    qint64 seconds = QDateTime::currentSecsSinceEpoch();
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long given = std::strtoll(epoch, &end, 10);
        if (end != epoch && *end == '\0' && given >= 0)
            seconds = given;
    }
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'"))
        .toStdString();
}

} // namespace

// Writes a number in plain decimal, without an exponent, which PDF does not allow, and
// independently of the locale. About nine digits are kept in all, so the more the whole part
// takes, the fewer the fraction gets; NaN becomes 0.
std::string PdfReal(double value) {
    std::string s;
    if (std::isnan(value))
        return "0";
    if (value < 0) {
        s += '-';
        value = -value;
    }
    const auto whole = static_cast<unsigned int>(value);
    int fraction = static_cast<int>((value - static_cast<double>(whole)) * 1000000000);
    unsigned int integer = whole;
    // The multiplication by 10^9 can round a fraction just below one up to one; the carry goes
    // into the whole part.
    if (fraction == 1000000000) {
        ++integer;
        fraction = 0;
    }
    int digits = 100000000; // the place of the fraction's first digit
    if (integer == 0) {
        s += '0';
    } else {
        const std::string text = std::to_string(integer);
        s += text;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Each digit of the whole part costs one of the fraction: for 12.5, `digits` falls to
            // 1000000 and `fraction` to 5000000, which prints 12.5000000. Trailing zeros stay.
            digits /= 10;
            fraction /= 10;
        }
    }
    if (fraction != 0) {
        s += '.';
        for (; digits > 0; digits /= 10)
            s += static_cast<char>('0' + (fraction / digits) % 10);
    }
    return s;
}

// Sets up the geometry only; the file is opened by Begin(). The page matrix lets everything after
// it be written in printer pixels, with the origin at the top left corner inside the margins and y
// growing downward.
TPdfWriter::TPdfWriter(std::filesystem::path name, int dpi, std::string title)
    : FName(std::move(name)), FDpi(dpi), FTitle(std::move(title)) {
    const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                             QMarginsF(10, 10, 10, 10));
    const QRect paint = layout.paintRectPixels(dpi);
    FPageHeight = paint.height();
    FPaperWidth = layout.fullRectPixels(dpi).width();
    const QRect points = layout.fullRectPoints();
    FMediaWidth = points.width();
    FMediaHeight = points.height();
    // Points to a pixel: at 600 dpi, 72 / 600 = 0.12. The negative scale for y and the shift by
    // the page's height turn PDF's upward axis over.
    const double scale = 72. / 1.0 / dpi;
    QTransform page(scale, 0.0, 0.0, -scale, 0.0, points.height() / 1.0);
    page.translate(paint.left(), paint.top());
    FPageMatrix = PdfReal(page.m11()) + " " + PdfReal(page.m12()) + " " + PdfReal(page.m21()) +
                  " " + PdfReal(page.m22()) + " " + PdfReal(page.dx()) + " " + PdfReal(page.dy()) +
                  " cm\n";
}

// Closes a document that was begun and not ended, as after an exception; after End() there is
// nothing left to close.
TPdfWriter::~TPdfWriter() {
    Abort();
}

// Hands the buffer to the system and moves the count of written bytes on, so that FFlushed +
// FOut.size() remains the current offset in the file. It may be called between any two pieces of
// output.
void TPdfWriter::Flush() {
    if (FOut.empty())
        return;
    // Cleared first, so that a failure that sets no error code gets the general message and not
    // the words of some earlier error.
    errno = 0;
    if (std::fwrite(FOut.data(), 1, FOut.size(), FFile) != FOut.size() || std::fflush(FFile) != 0) {
        const int error = errno;
        throw TOutputError(error ? std::strerror(error) : "the file cannot be written");
    }
    FFlushed += FOut.size();
    FOut.clear();
}

// Reserves the next number without writing anything, so that an object can be referred to before
// it exists. Its offset stays 0 until StartObject() is called for it, which has to happen before
// the cross-reference table is written.
std::uint32_t TPdfWriter::NewObject() {
    FOffsets.push_back(0);
    return static_cast<std::uint32_t>(FOffsets.size() - 1);
}

void TPdfWriter::StartObject(std::uint32_t number) {
    if (FOffsets.size() <= number)
        FOffsets.resize(number + 1, 0);
    // The table needs the byte at which the object's number stands, so this is taken before the
    // header line is added.
    FOffsets[number] = FFlushed + FOut.size();
    Put(Int(number) + " 0 obj\n");
}

// The length counts the data alone; the line breaks around it belong to the stream's frame. The
// data may hold any bytes, since a reader goes by the length.
void TPdfWriter::WriteStream(std::uint32_t number, const std::string& dictionary,
                             const std::string& data) {
    StartObject(number);
    Put("<<" + dictionary + "/Length " + Int(static_cast<std::int64_t>(data.size())) +
        ">>\nstream\n");
    Put(data);
    Put("\nendstream\nendobj\n");
}

// Opens the file and puts all state back, so that a writer can print another document after End()
// or Abort(). Called while a document is open, it does nothing.
void TPdfWriter::Begin() {
    if (FFile)
        return;
#ifdef _WIN32
    FFile = _wfopen(FName.c_str(), L"wb");
#else
    FFile = std::fopen(FName.c_str(), "wb");
#endif
    if (!FFile)
        throw TOutputError(std::strerror(errno));
    FOut.clear();
    FFlushed = 0;
    // Entry 0 is the table's free entry and 1 to 4 are the fixed objects, so the first NewObject()
    // returns 5.
    FOffsets.assign(kFirstFree, 0);
    FPageObjects.clear();
    FFontOf.clear();
    FFonts.clear();
    FPictures.clear();
    FRowsPixels.clear();
    FRowsColumns = FRowsRows = 0;
    FCells.clear();
    FMarksUsed = FTextUsed = false;
    FDrawn = false;
    FLastFont = -1;
    FPendingCode = -1;
    FShow.clear();
    FShowInString = FShowAdjusted = false;
    // The comment line of bytes above 127 marks the file as binary for programs that would
    // otherwise treat it as text.
    Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    StartObject(kCatalog);
    Put("<</Type/Catalog/Pages 2 0 R>>\nendobj\n");
    StartObject(kInfo);
    Put("<</Title " + Utf16Hex(QString::fromStdString(FTitle)) +
        "/Creator()/Producer(lumetra-printer)/CreationDate(" + CreationDate() + ")>>\nendobj\n");
    StartPage();
}

// The font, the text position and the matrix do not carry over from one page's content to the
// next, so the state that remembers them starts afresh. The strip fonts and pictures belong to the
// document and stay.
void TPdfWriter::StartPage() {
    FPage = FPageMatrix;
    FText.clear();
    FInStrips = FHaveLine = false;
    FShowFont = -1;
    FTextPlaced = false;
    FTextFont = 0;
}

// The strip waiting for the next one's place takes the code whose advance is the
// step to it (or the strip's width, and the step is said).
void TPdfWriter::PutPending(std::int64_t next) {
    if (FPendingCode < 0)
        return;
    TStripFont& font = FFonts[static_cast<std::size_t>(FShowFont)];
    // With a width of 81 and the next strip 82 further on, the step is one off the width: the font
    // takes 82 as its other advance and the code moves 128 up. A later step of 80 in that font
    // cannot have a code of its own, as the font has room for one other advance; it goes out with
    // 81, and DrawStrip() adds the correction.
    const std::int64_t step = next - FPendingX;
    int code = FPendingCode;
    std::int64_t advance = font.Width;
    if (step != font.Width && step >= 0 && (step == font.Width - 1 || step == font.Width + 1) &&
        (font.Other == 0 || font.Other == step)) {
        font.Other = static_cast<int>(step);
        code += kOtherCodes;
        advance = step;
    }
    // WriteTrailer() makes a glyph for just the codes marked here, so a code put in a string
    // without its mark would show nothing.
    font.Used[static_cast<std::size_t>(code)] = 1;
    if (!FShowInString) {
        FShow += '(';
        FShowInString = true;
    }
    PutStringByte(FShow, code);
    // Where a viewer's pen stands after this glyph. DrawStrip() compares the next strip's place
    // with it to see whether a shift is needed.
    FCurX = FPendingX + advance;
    FPendingCode = -1;
}

// Writes out the run collected so far. The last strip has no successor to give it a step, so it is
// put with the font's own width. A run without shifts becomes (abc)Tj, one with shifts
// [(ab)1000(c)]TJ.
void TPdfWriter::CloseShow() {
    PutPending(FPendingX +
               (FShowFont >= 0 ? FFonts[static_cast<std::size_t>(FShowFont)].Width : 0));
    if (FShowInString)
        FShow += ')';
    if (!FShow.empty()) {
        if (FShowAdjusted) {
            FPage += '[';
            FPage += FShow;
            FPage += "]TJ\n";
        } else {
            FPage += FShow;
            FPage += "Tj\n";
        }
    }
    FShow.clear();
    FShowInString = FShowAdjusted = false;
}

// Leaves the text object and the marked span around it. An image or another text object may not
// stand inside a text object, so this comes before either; the next strip opens a new one.
void TPdfWriter::CloseStrips() {
    CloseShow();
    if (FInStrips)
        FPage += "ET EMC\n";
    FInStrips = FHaveLine = false;
    FShowFont = -1;
}

// Finishes the page in an order that matters: the strips' text object is closed before the text
// layer opens its own, and LayCells() moves the last line into FText before that is looked at.
void TPdfWriter::EndPage() {
    CloseStrips();
    LayCells();
    if (!FText.empty()) {
        // Rendering mode 3 neither fills nor strokes: the layer is there for searching and
        // copying.
        FPage += "BT 3 Tr\n";
        FPage += FText;
        FPage += "ET\n";
    }
    // The page is written before its content but refers to it, so both numbers are taken first.
    const std::uint32_t page = NewObject(), content = NewObject();
    FPageObjects.push_back(page);
    StartObject(page);
    Put("<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + Int(FMediaWidth) + " " + Int(FMediaHeight) +
        "]/Resources 4 0 R/Contents " + Int(content) + " 0 R>>\nendobj\n");
    WriteStream(content, "", FPage);
    FPage.clear();
    FText.clear();
    if (FOut.size() >= kFlushAt)
        Flush();
}

// Ends the page even when nothing was drawn on it, so blank pages in the middle of a document are
// kept.
void TPdfWriter::NewPage() {
    if (!FFile)
        return;
    EndPage();
    StartPage();
}

// Puts one strip of a character cell at a place in printer pixels, scaled to `width` by `height`.
// The strip is shown as a glyph of a font made for that size, and its character is noted for the
// text layer. Strips with no valid byte or no area are dropped.
void TPdfWriter::DrawStrip(const TGlyphSheet& sheet, const TRect& strip, int x, int y, int width,
                           int height) {
    if (!FFile)
        return;
    const int byte = ByteOfStrip(strip);
    if (byte < kFirstGlyphByte || byte > 255 || width <= 0 || height <= 0 || strip.Height <= 0)
        return;
    // Strips of one size usually follow each other, so the last font is remembered and the map is
    // searched only on a change. Fonts are held by index, as adding one can move the others in
    // memory.
    if (FLastFont < 0 || width != FLastWidth || height != FLastHeight ||
        strip.Height != FLastRows) {
        // The rows of the source strip are part of the key, because the same size on paper can be
        // drawn from bands of different heights and these need different images.
        const auto key = std::make_tuple(width, height, strip.Height);
        auto found = FFontOf.find(key);
        if (found == FFontOf.end()) {
            TStripFont font;
            font.Width = width;
            font.Height = height;
            font.Rows = strip.Height;
            FFonts.push_back(font);
            found = FFontOf.emplace(key, static_cast<int>(FFonts.size() - 1)).first;
        }
        FLastFont = found->second;
        FLastWidth = width;
        FLastHeight = height;
        FLastRows = strip.Height;
    }
    TStripFont& font = FFonts[static_cast<std::size_t>(FLastFont)];
    // 0 is a byte not yet seen in this font, 1 one without a black dot, 2 one with. Only the first
    // strip of a byte is read from the sheet: later ones of the same byte and size are taken to
    // look the same.
    std::int8_t& ink = font.Ink[static_cast<std::size_t>(byte)];
    if (ink == 0) {
        // The strip's image is kept: the sheet is the caller's.
        const int rowBytes = (strip.Width + 7) / 8;
        // One bit to a pixel, highest bit first, each row filled up to whole bytes: 12 pixels take
        // 2 bytes, and pixel 10 is bit 0x20 of the second. In a one-bit grey image 1 is white, so
        // the bits start as black and the pixels that are not black are set.
        std::string& bits = font.Bits[static_cast<std::size_t>(byte)];
        bits.assign(static_cast<std::size_t>(rowBytes * strip.Height), '\0');
        ink = 1;
        for (int r = 0; r < strip.Height; ++r)
            for (int c = 0; c < strip.Width; ++c) {
                if (sheet.Pixel(strip.Left + c, strip.Top + r) == kBlack)
                    ink = 2;
                else
                    bits[static_cast<std::size_t>(r * rowBytes + c / 8)] |=
                        static_cast<char>(0x80 >> (c % 8));
            }
    }
    // Noted before the test for the paper's edge, so a document whose only ink lies beyond the
    // edge still counts as printed.
    FDrawn = FDrawn || ink == 2;
    // Wholly right of the paper, where a line that never ends goes on: it would not
    // show, and the page and the text layer would hold it until the line ends.
    if (x >= FPaperWidth)
        return;

    if (!FInStrips) {
        FPage += "/Span<</ActualText()>>BDC BT\n";
        FInStrips = true;
        FHaveLine = false;
        // A new text object starts its line at the origin, and the first Td below is measured from
        // there.
        FLineX = FLineY = 0;
        FShowFont = -1;
    }
    // The waiting strip and the open string belong to the old font, so they go out before the new
    // one is selected. At size 1, with the fonts' identity matrix, one unit of text space is one
    // printer pixel.
    if (FShowFont != FLastFont) {
        CloseShow();
        FPage += "/S";
        AppendInt(FPage, FLastFont);
        FPage += " 1 Tf\n";
        FShowFont = FLastFont;
    }
    // Positions are whole printer pixels, so a renderer places each strip where a
    // matrix of Qt's put it, with the same arithmetic.
    if (!FHaveLine || y != FLineY) {
        CloseShow();
        // Td counts from the start of the line before, not from the pen: after a line begun at
        // (100, 50), one at (100, 150) is "0 100 Td".
        AppendInt(FPage, x - FLineX);
        FPage += ' ';
        AppendInt(FPage, y - FLineY);
        FPage += " Td\n";
        FLineX = x;
        FLineY = y;
        FCurX = x;
        FHaveLine = true;
    } else {
        PutPending(x);
    }
    // A TJ number is taken away from the position, in thousandths of the font size. With the pen
    // at 81 and the strip at 200 it is (81 - 200) * 1000 = -119000, which moves 119 pixels to the
    // right. The string has to be closed before the number.
    if (x != FCurX) {
        if (FShowInString)
            FShow += ')';
        FShowInString = false;
        AppendInt(FShow, (FCurX - x) * 1000);
        FShowAdjusted = true;
        FCurX = x;
    }
    FPendingCode = byte >= kEmptyCode ? kEmptyCode : byte;
    FPendingX = x;
    AddCell(strip, x, y, width, height);
}

// Draws a block of grey pixels, scaled to `width` by `height` at (x, y). The picture is stored
// once and named on the page; a block equal to the one stored last is drawn from the same object,
// so a picture repeated in a row costs only its placing.
void TPdfWriter::DrawRows(const TPixel* pixels, int columns, int rows, int x, int y, int width,
                          int height) {
    if (!FFile || columns <= 0 || rows <= 0)
        return;
    const std::size_t size = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    if (FPictures.empty() || columns != FRowsColumns || rows != FRowsRows ||
        !std::equal(pixels, pixels + size, FRowsPixels.begin(), FRowsPixels.end())) {
        FRowsPixels.assign(pixels, pixels + size);
        FRowsColumns = columns;
        FRowsRows = rows;
        // As Qt's PDF writer puts a grey picture: in colour, as JPEG where Qt can
        // write JPEG, so that it looks exactly as it did.
        QImage grey(columns, rows, QImage::Format_Grayscale8);
        // Copied row by row, since QImage may pad its scan lines to a multiple of four bytes.
        for (int r = 0; r < rows; ++r)
            std::memcpy(grey.scanLine(r), pixels + static_cast<std::size_t>(r) * columns,
                        static_cast<std::size_t>(columns));
        const QImage image = grey.convertToFormat(QImage::Format_ARGB32);
        std::string data, filter;
        if (QImageWriter::supportedImageFormats().contains("jpeg")) {
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(94);
            writer.write(image);
            data.assign(jpeg.constData(), static_cast<std::size_t>(jpeg.size()));
            filter = "/Filter/DCTDecode";
        } else {
            data.reserve(size * 3);
            for (int r = 0; r < rows; ++r) {
                const auto* rgb = reinterpret_cast<const QRgb*>(image.constScanLine(r));
                for (int c = 0; c < columns; ++c) {
                    data += static_cast<char>(qRed(rgb[c]));
                    data += static_cast<char>(qGreen(rgb[c]));
                    data += static_cast<char>(qBlue(rgb[c]));
                }
            }
        }
        // Written at once, while the page is still held in FPage, so a picture's object comes
        // before that of its page in the file.
        const std::uint32_t object = NewObject();
        WriteStream(object,
                    "/Type/XObject/Subtype/Image/Width " + Int(columns) + "/Height " + Int(rows) +
                        "/BitsPerComponent 8/ColorSpace/DeviceRGB" + filter,
                    data);
        FPictures.push_back(object);
    }
    CloseStrips();
    // The first matrix places the block and scales its pixels: 100 columns drawn 600 wide give 6.
    // The second stretches PDF's unit square to columns by rows and turns it over, since an
    // image's top is at 1 there while y grows downward on this page. q and Q keep both from what
    // follows.
    FPage += "q\n" + PdfReal(static_cast<double>(width) / columns) + " 0 0 " +
             PdfReal(static_cast<double>(height) / rows) + " " + PdfReal(x) + " " + PdfReal(y) +
             " cm\n" + Int(columns) + " 0 0 " + Int(-rows) + " 0 " + Int(rows) + " cm/P" +
             Int(static_cast<std::int64_t>(FPictures.size() - 1)) + " Do\nQ\n";
}

// As TPdfTextLayer: a strip on another line lays the line so far; a strip on a
// cell already noted replaces it.
void TPdfWriter::AddCell(const TRect& strip, int x, int y, int width, int height) {
    // LayCells() works with the place and size of the line so far, so it has to run before the
    // three fields below change. A new cell size also ends the line, because one line has one font
    // size and one stretch.
    if (!FCells.empty() && (y != FCellY || height != FCellHeight || width != FCellWidth))
        LayCells();
    FCellY = y;
    FCellWidth = width;
    FCellHeight = height;
    const int glyph = GlyphOfStrip(strip);
    // A space or an empty cell adds nothing, and a glyph noted earlier at that place stays.
    if (glyph <= 0) // 0 is the space: no glyph, the gap says it
        return;
    // The usual case of printing from left to right: the list stays in order and needs no search.
    if (FCells.empty() || x > FCells.back().X) {
        FCells.push_back({x, glyph});
        return;
    }
    // Searched from the end, where a strip printed again soon after is found first. A place not
    // yet noted is added out of order, and LayCells() sorts the line.
    const auto same = std::find_if(FCells.rbegin(), FCells.rend(),
                                   [x](const TCell& cell) { return cell.X == x; });
    if (same != FCells.rend())
        same->Glyph = glyph;
    else
        FCells.push_back({x, glyph});
}

// The line's characters, in the monospaced font at the band's height stretched
// across to one cell, each at its cell; the combining mark (of x-bar) in the
// marks font at the cell's right edge, with no advance. A line of the size and
// width of the one before moves down from it; shifts are whole TJ units.
void TPdfWriter::LayCells() {
    if (FCells.empty())
        return;
    // A line printed from left to right is already in order, and the check spares it the sort.
    if (!std::is_sorted(FCells.begin(), FCells.end(),
                        [](const TCell& a, const TCell& b) { return a.X < b.X; }))
        std::sort(FCells.begin(), FCells.end(),
                  [](const TCell& a, const TCell& b) { return a.X < b.X; });
    const double advance = MonoAdvance(FCellHeight);
    if (advance <= 0) {
        FCells.clear();
        return;
    }
    const double size = FCellHeight;
    // With a band 100 pixels high the advance is 60.203125, so a cell 81 wide gives a stretch of
    // about 1.345. The positions below are divided by it, because the text matrix multiplies them
    // again.
    const double stretch = FCellWidth / advance;
    // Where Qt's glyph runs put each glyph: its place in the stretched space, cut
    // to 1/64 pixel; text extractors then see every glyph where they saw it.
    const auto place = [stretch](double x) { return Fixed64(x / stretch); };
    const double glyphAdvance = 0.602 * size; // text space
    const double p0 = place(FCells.front().X);
    // The baseline lies four fifths down the band: for a line at 200 that is 100 high, at 280.
    const double base = Fixed64(FCellY + FCellHeight * 0.8);
    const auto setFont = [&](char font) {
        FText += '/';
        FText += font;
        FText += ' ';
        AppendInt(FText, FCellHeight);
        FText += " Tf";
        FTextFont = font;
    };
    // The matrix set for an earlier line still holds, so a shift from that line's start is enough.
    // Only the font may need setting back, when that line ended on a mark.
    if (FTextPlaced && FTextSize == FCellHeight && FTextWidth == FCellWidth) {
        if (FTextFont != 'M')
            setFont('M');
        FText += ' ';
        FText += PdfReal(p0 - FTextLineX);
        FText += ' ';
        // Text space points upward here, against the page: from a baseline at 280 to one at 380
        // the shift is -100.
        FText += PdfReal(FTextBase - base);
        FText += " Td";
    } else {
        // Tm replaces the whole text matrix, so the place that follows is absolute. Its -1 turns
        // the letters upright on a page whose y grows downward.
        setFont('M');
        FText += ' ';
        FText += PdfReal(stretch);
        FText += " 0 0 -1 0 0 Tm ";
        FText += PdfReal(p0);
        FText += ' ';
        FText += PdfReal(-base);
        FText += " Td";
        FTextPlaced = true;
        FTextSize = FCellHeight;
        FTextWidth = FCellWidth;
    }
    FTextLineX = p0;
    FTextBase = base;
    std::string show;
    double at = p0;
    bool inString = false, adjusted = false;
    const auto moveTo = [&](double target) {
        // With a size of 100, a pen at 60 and a target at 61, this is -10, which moves one unit to
        // the right. Differences too small for the seven decimals written are left out, so cells
        // that follow on closely can share a string.
        const double units = (at - target) * 1000 / size;
        if (std::abs(units) >= 1e-7) {
            if (inString)
                show += ')';
            inString = false;
            char number[40];
            std::snprintf(number, sizeof number, "%.7f", units);
            show += number;
            adjusted = true;
        }
        at = target;
    };
    const auto put = [&](int code) {
        if (!inString)
            show += '(';
        inString = true;
        PutStringByte(show, code);
    };
    // Writes the run collected so far; the pen's place `at` stays valid. It has to come before
    // each change of font, since a font cannot be selected inside a TJ array.
    const auto flush = [&] {
        if (inString)
            show += ')';
        inString = false;
        if (adjusted) {
            FText += '[';
            FText += show;
            FText += "]TJ";
        } else if (!show.empty()) {
            FText += show;
            FText += "Tj";
        }
        show.clear();
        adjusted = false;
    };
    for (const TCell& cell : FCells) {
        if (FTextFont != 'M') {
            flush();
            setFont('M');
        }
        moveTo(place(cell.X));
        put(kFirstGlyphByte + cell.Glyph);
        at += glyphAdvance;
        if (HasMark(cell.Glyph)) {
            flush();
            setFont('K');
            // The mark has no width, so the pen stays at the cell's right edge, and the next
            // cell's moveTo() reckons from there.
            moveTo(place(cell.X + FCellWidth));
            put(kMarkCode);
            FMarksUsed = true;
        }
    }
    flush();
    FText += '\n';
    FTextUsed = true;
    FCells.clear();
}

// Completes the document and closes the file. False means that nothing was open or that no ink was
// noted; the document is then dropped without a trailer.
bool TPdfWriter::End() {
    if (!FFile)
        return false;
    if (!FDrawn) {
        Abort();
        return false;
    }
    // Before the trailer, because closing the last strip can still mark a code as used or give a
    // font its other advance, and the fonts are written from both.
    EndPage();
    WriteTrailer();
    Flush();
    // Closing can report a write error that has not shown before, so its result counts. FFile is
    // cleared ahead of the throw, or the destructor would close it a second time.
    const int closed = std::fclose(FFile);
    FFile = nullptr;
    if (closed != 0)
        throw TOutputError(std::strerror(errno));
    return true;
}

// Closes the file and drops what was not written. The file itself is left on the disk for its
// owner to remove; a second call does nothing.
void TPdfWriter::Abort() {
    if (!FFile)
        return;
    std::fclose(FFile);
    FFile = nullptr;
    FOut.clear();
    FCells.clear();
}

// Writes what depends on the whole document: the strip fonts, the text fonts, the resources, the
// page tree, the cross-reference table and the trailer. `fonts` and `pictures` gather the names by
// which the pages' content calls them: /S and /P with the index, /M and /K for the text.
void TPdfWriter::WriteTrailer() {
    std::string fonts, pictures;
    // The strips: a Type 3 font for each band, a glyph for each byte drawn.
    for (std::size_t f = 0; f < FFonts.size(); ++f) {
        const TStripFont& font = FFonts[f];
        // One image for each distinct strip (the empty cells are all alike).
        std::map<std::string, std::uint32_t> images;
        std::string charProcs, differences, widths, xobjects;
        int first = -1, last = -1;
        for (int code = 0; code < 256; ++code) {
            if (font.Used[static_cast<std::size_t>(code)] == 0)
                continue;
            // Both codes of a byte share its image and differ in the advance: code 193 is byte 65
            // again, followed by the font's other step.
            const int byte = code >= kOtherCodes ? code - kOtherCodes : code;
            const int advance = code >= kOtherCodes ? font.Other : font.Width;
            const TRect strip = TGlyphSheet::CellStrip(static_cast<std::uint8_t>(byte), font.Rows);
            const std::string& bits = font.Bits[static_cast<std::size_t>(byte)];
            auto image = images.find(bits);
            // Strips with equal bits share one image within a font, whichever bytes they stand
            // for.
            if (image == images.end()) {
                const std::uint32_t object = NewObject();
                WriteStream(object,
                            "/Type/XObject/Subtype/Image/Width " + Int(strip.Width) + "/Height " +
                                Int(strip.Height) + "/BitsPerComponent 1/ColorSpace/DeviceGray",
                            bits);
                xobjects += "/I" + Int(object) + " " + Int(object) + " 0 R";
                image = images.emplace(bits, object).first;
            }
            // The matrices of Qt's drawImage for the strip's rectangle, less its place.
            const std::string proc =
                Int(advance) + " 0 d0\n" + PdfReal(font.Width / static_cast<double>(strip.Width)) +
                " 0 0 " + PdfReal(font.Height / static_cast<double>(strip.Height)) + " 0 0 cm\n" +
                Int(strip.Width) + " 0 0 " + Int(-strip.Height) + " 0 " + Int(strip.Height) +
                " cm/I" + Int(image->second) + " Do";
            const std::uint32_t object = NewObject();
            WriteStream(object, "", proc);
            charProcs += "/c" + Int(code) + " " + Int(object) + " 0 R";
            differences += Int(code) + "/c" + Int(code) + " ";
            if (first < 0)
                first = code;
            last = code;
        }
        for (int code = first; code <= last; ++code)
            widths += (code == first ? "" : " ") + (font.Used[static_cast<std::size_t>(code)] == 0
                                                        ? std::string("0")
                                                    : code >= kOtherCodes ? Int(font.Other)
                                                                          : Int(font.Width));
        const std::uint32_t object = NewObject();
        StartObject(object);
        // The identity matrix makes glyph units printer pixels, which the size of 1 and the Td
        // shifts on the pages rely on.
        Put("<</Type/Font/Subtype/Type3/FontBBox[0 0 " + Int(font.Width) + " " + Int(font.Height) +
            "]/FontMatrix[1 0 0 1 0 0]/CharProcs<<" + charProcs +
            ">>/Encoding<</Type/Encoding/Differences[" + differences + "]>>/FirstChar " +
            Int(first) + "/LastChar " + Int(last) + "/Widths[" + widths +
            "]/Resources<</XObject<<" + xobjects + ">>>>>>\nendobj\n");
        fonts += "/S" + Int(static_cast<std::int64_t>(f)) + " " + Int(object) + " 0 R";
        if (FOut.size() >= kFlushAt)
            Flush();
    }
    // The text layer's fonts: glyphs that draw nothing, with the widths and the
    // metrics of the font Qt used, and what each code spells.
    const auto textFont = [&](const char* name, int firstCode, int lastCode,
                              const std::vector<std::pair<int, QString>>& spelling,
                              const std::map<int, std::string>& width) {
        // The glyphs draw nothing, so those of equal width can share one procedure that only
        // states it.
        std::map<std::string, std::uint32_t> procs;
        std::string charProcs, differences, widths;
        for (const auto& [code, text] : spelling) {
            const std::string& w = width.at(code);
            auto proc = procs.find(w);
            if (proc == procs.end()) {
                const std::uint32_t object = NewObject();
                WriteStream(object, "", w + " 0 d0");
                proc = procs.emplace(w, object).first;
            }
            const std::string glyph = code == kEmCode ? "m" : "g" + Int(code);
            charProcs += "/" + glyph + " " + Int(proc->second) + " 0 R";
            differences += Int(code) + "/" + glyph + " ";
        }
        // /Widths needs an entry for each code from the first to the last; codes without a glyph
        // get 0.
        for (int code = firstCode; code <= lastCode; ++code) {
            const auto w = width.find(code);
            widths += (code == firstCode ? "" : " ") + (w != width.end() ? w->second : "0");
        }
        const std::uint32_t map = NewObject();
        WriteStream(map, "", ToUnicode(spelling));
        const std::uint32_t descriptor = NewObject();
        StartObject(descriptor);
        Put("<</Type/FontDescriptor/FontName/LumetraText" + std::string(name) + kFontMetrics +
            ">>\nendobj\n");
        const std::uint32_t object = NewObject();
        StartObject(object);
        Put("<</Type/Font/Subtype/Type3/FontBBox[0 -236 602 928]/FontMatrix[0.001 0 0 0.001 0 "
            "0]/CharProcs<<" +
            charProcs + ">>/Encoding<</Type/Encoding/Differences[" + differences +
            "]>>/FirstChar " + Int(firstCode) + "/LastChar " + Int(lastCode) + "/Widths[" + widths +
            "]/FontDescriptor " + Int(descriptor) + " 0 R/ToUnicode " + Int(map) +
            " 0 R/Resources<<>>>>\nendobj\n");
        fonts += "/" + std::string(name) + " " + Int(object) + " 0 R";
    };
    if (FTextUsed) {
        std::vector<std::pair<int, QString>> spelling;
        std::map<int, std::string> width;
        // Glyph 0, the space, is left out, as AddCell() notes no cell for it.
        for (int g = 1; g < kGlyphCount; ++g) {
            const auto s = kGlyphSpelling[static_cast<std::size_t>(g)];
            QString text = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
            if (text.size() > 1)
                text = text.left(1); // the base; its mark is in the marks font
            spelling.emplace_back(kFirstGlyphByte + g, text);
            width[kFirstGlyphByte + g] = kMonoWidth;
        }
        spelling.emplace_back(kEmCode, QStringLiteral("m"));
        width[kEmCode] = "600";
        // The 'm' is the last code of the font, so the glyphs' codes have to stay below its 109
        // for the range of widths to cover them.
        textFont("M", kFirstGlyphByte + 1, kEmCode, spelling, width);
    }
    if (FMarksUsed)
        textFont("K", kMarkCode, kEmCode,
                 {{kMarkCode, QString(QChar(0x0304))}, {kEmCode, QStringLiteral("m")}},
                 {{kMarkCode, "0"}, {kEmCode, "600"}});
    for (std::size_t p = 0; p < FPictures.size(); ++p)
        pictures += "/P" + Int(static_cast<std::int64_t>(p)) + " " + Int(FPictures[p]) + " 0 R";

    // All pages point to this one dictionary, so it can be written only after the last font and
    // picture have their numbers.
    StartObject(kResources);
    Put("<</Font<<" + fonts + ">>/XObject<<" + pictures +
        ">>/ProcSet[/PDF/Text/ImageB/ImageC]>>\nendobj\n");
    StartObject(kPageTree);
    Put("<</Type/Pages/Count " + Int(static_cast<std::int64_t>(FPageObjects.size())) + "/Kids[");
    for (std::size_t i = 0; i < FPageObjects.size(); ++i) {
        Put(Int(FPageObjects[i]) + " 0 R" + ((i + 1) % 10 == 0 ? "\n" : " "));
        if (FOut.size() >= kFlushAt)
            Flush();
    }
    Put("]>>\nendobj\n");
    // Taken before the table's first byte is added: startxref has to point at the word "xref". No
    // object may be started after this, as the table lists them all.
    const std::uint64_t xref = FFlushed + FOut.size();
    Put("xref\n0 " + Int(static_cast<std::int64_t>(FOffsets.size())) + "\n0000000000 65535 f \n");
    char entry[32];
    for (std::size_t i = 1; i < FOffsets.size(); ++i) {
        // A reader finds an entry by counting, so each has to be exactly 20 bytes: ten digits,
        // five digits, the letter, three spaces and the line break.
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(FOffsets[i]));
        Put(entry);
        if (FOut.size() >= kFlushAt)
            Flush();
    }
    // /Size counts the free entry 0 as well, so it is one more than the highest object number.
    Put("trailer\n<</Size " + Int(static_cast<std::int64_t>(FOffsets.size())) +
        "/Root 1 0 R/Info 3 0 R>>\nstartxref\n" + Int(static_cast<std::int64_t>(xref)) +
        "\n%%EOF\n");
}

} // namespace lumetra
