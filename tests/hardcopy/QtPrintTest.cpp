// The real Qt printing path: a stream printed through the mirror to PDF, the PDF
// rendered back to pixels with pdftoppm, and the glyph dots found where the
// geometry says.
#include "engine/PrintStream.h"
#include "engine/StreamBytes.h"
#include "engine/TextCodec.h"
#include "hardcopy/PrinterMirror.h"
#include "hardcopy/QtPrinterDevice.h"
#include "support/PdfPages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace lumetra;

namespace {

constexpr int ESC = 27, LF = 10, H = 51;

std::vector<std::uint8_t> Listing(int lines) {
    std::vector<std::uint8_t> s;
    for (int i = 0; i < lines; ++i) {
        s.insert(s.end(), {ESC, 0xF7});
        for (int c = 0; c < 20; ++c)
            s.push_back(static_cast<std::uint8_t>(i % 2 ? 33 + (i + c) % 64 : H));
        s.push_back(LF);
    }
    return s;
}

struct TPrinted {
    QString Pdf;
    QRect PaintRect; // the printable area in printer pixels
};

TPrinted PrintToPdf(const QTemporaryDir& dir, const std::vector<std::uint8_t>& bytes, int dpi,
                    bool textLayer = true, const QString& name = QString()) {
    TPrinted out{dir.filePath(name.isEmpty() ? QStringLiteral("out-%1.pdf").arg(dpi) : name), {}};
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out.Pdf);
    printer.setResolution(dpi);
    printer.setPageSize(QPageSize(QPageSize::A4));
    out.PaintRect = printer.pageLayout().paintRectPixels(dpi);
    const TGlyphSheet sheet;
    TPaperStrip paper;
    TPrintStream stream(sheet, paper);
    TQtPrinterDevice device(printer);
    device.SetTextLayer(textLayer);
    TPrinterMirror mirror(device);
    stream.SetHardCopy(&mirror);
    stream.ResetStream();
    device.Begin();
    for (auto b : bytes)
        stream.ProcessByte(b);
    device.End();
    return out;
}

#ifndef _WIN32
// pdftotext's reading of a PDF, in its layout mode, without the page feeds.
QString PdfText(const QString& pdf) {
    QProcess run;
    run.start("pdftotext", {"-layout", "-enc", "UTF-8", pdf, "-"});
    run.waitForFinished(60000);
    return QString::fromUtf8(run.readAllStandardOutput()).remove(QChar('\f'));
}

bool PdftotextInstalled() {
    return QProcess::execute("pdftotext", {"-v"}) >= 0;
}

// A listing of words with single spaces between them that, over its lines, uses
// every one of the 64 characters.
std::vector<std::uint8_t> Words(int lines) {
    std::vector<std::uint8_t> s;
    int next = 1;
    for (int i = 0; i < lines; ++i) {
        s.insert(s.end(), {ESC, 0xF7});
        const int first = 3 + i % 5, second = 1 + i % 7;
        for (int c = 0; c < first + 1 + second; ++c) {
            if (c == first) {
                s.push_back(32);
                continue;
            }
            s.push_back(static_cast<std::uint8_t>(33 + (next++ % 63)));
        }
        s.push_back(LF);
    }
    return s;
}
#endif

bool Black(const QImage& page, int x, int y) {
    return qGray(page.pixel(x, y)) < 128;
}

int FirstBlackRow(const QImage& page, int from = 0) {
    for (int y = from; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (Black(page, x, y))
                return y;
    return -1;
}

int FirstBlackColumn(const QImage& page, int y0, int y1, int from = 0) {
    for (int x = from; x < page.width(); ++x)
        for (int y = y0; y < y1; ++y)
            if (Black(page, x, y))
                return x;
    return -1;
}

} // namespace

TEST(QtPrint, DotsLandWhereTheGeometrySaysAtEveryResolution) {
    if (!test::HavePdfToPpm())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    QTemporaryDir dir;
    for (int dpi : {300, 600, 1200}) {
        SCOPED_TRACE(dpi);
        // Two lines: H H (H has a dot in its top-left corner), then a blank one.
        std::vector<std::uint8_t> bytes = {ESC, 0xF7, H, H, LF, ESC, 0xF7, H, LF};
        const TPrinted printed = PrintToPdf(dir, bytes, dpi);
        const std::vector<QImage> pages = test::PdfPages(printed.Pdf, dpi, 2);
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_FALSE(pages[0].isNull());
        const QImage& page = pages[0];
        const int margin = lumetra::MulDiv(8, dpi, 125), pitch = lumetra::MulDiv(24, dpi, 125);
        const int top = FirstBlackRow(page);
        const int left = FirstBlackColumn(page, top, top + 2);
        EXPECT_NEAR(top, printed.PaintRect.top() + margin, 1);
        EXPECT_NEAR(left, printed.PaintRect.left() + margin, 1);
        // The second H begins one cell to the right.
        const int dot = lumetra::MulDiv(2, dpi, 125); // a dot is 2 screen pixels wide
        const int second = FirstBlackColumn(
            page, top, top + 2, printed.PaintRect.left() + lumetra::MulDiv(8 + 14, dpi, 125));
        EXPECT_NEAR(second, printed.PaintRect.left() + lumetra::MulDiv(8 + 17, dpi, 125), 1);
        // The next line is one 8-dot line further down.
        const int below = FirstBlackRow(page, top + lumetra::MulDiv(21, dpi, 125));
        EXPECT_NEAR(below, top + pitch, 1);
        // Dots stay sharp rectangles: a dot is solid black right across.
        for (int x = left; x < left + dot - 1; ++x)
            EXPECT_TRUE(Black(page, x, top + 1)) << x;
    }
}

TEST(QtPrint, ATwoPageListingBreaksPagesAndSpoolsSmall) {
    if (!test::HavePdfToPpm())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    QTemporaryDir dir;
    // At 600 dpi on A4 a page holds 58 lines of 8 dots.
    const TPrinted printed = PrintToPdf(dir, Listing(100), 600);
    const std::vector<QImage> pages = test::PdfPages(printed.Pdf, 72);
    EXPECT_EQ(pages.size(), 2u);
    EXPECT_LT(QFileInfo(printed.Pdf).size(), 100 * 1024);
    // Every page starts at the top margin.
    for (const QImage& page : pages)
        EXPECT_NEAR(FirstBlackRow(page), (printed.PaintRect.top() + 38) * 72 / 600, 2);
}

TEST(QtPrint, BeginningWithNowhereToPrintFailsWithAReason) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QDir::temp().filePath("lumetra-no-such-folder/out.pdf"));
    TQtPrinterDevice device(printer);
    try {
        device.Begin();
        FAIL() << "began";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Printing could not be started on "),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("lumetra-no-such-folder/out.pdf"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(device.Printing());
}

TEST(QtPrint, AnAbortedDocumentIsDiscarded) {
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("aborted.pdf"));
    const TGlyphSheet sheet;
    TQtPrinterDevice device(printer);
    device.Begin();
    device.DrawStrip(sheet, TGlyphSheet::CellStrip(H, 24), 100, 100, 82, 115);
    device.Abort();
    EXPECT_FALSE(device.Printing());
    EXPECT_FALSE(QFile::exists(dir.filePath("aborted.pdf")));
}

// Not on Windows: the text is read back by the host's pdftotext through a pipe.
#ifndef _WIN32
TEST(QtPrint, APdfCarriesThePrintedTextUnderUnchangedDots) {
    if (!PdftotextInstalled() || QProcess::execute("pdftoppm", {"-v"}) < 0)
        GTEST_SKIP() << "pdftotext and pdftoppm (poppler-utils) are not installed";
    QTemporaryDir dir;
    // Two pages; the line heights change on the way, and one line holds the cells
    // that print nothing (control bytes become gaps, bytes from 96 up empty cells).
    std::vector<std::uint8_t> bytes = Words(70);
    bytes.insert(bytes.end(), {ESC, 0xF5, 43, 44, 5, 45, 200, 46, LF});
    const std::vector<std::uint8_t> more = Words(9);
    bytes.insert(bytes.end(), more.begin(), more.end());
    for (int dpi : {300, 600}) {
        SCOPED_TRACE(dpi);
        const TPrinted with = PrintToPdf(dir, bytes, dpi, true, QStringLiteral("with.pdf"));
        const TPrinted without = PrintToPdf(dir, bytes, dpi, false, QStringLiteral("without.pdf"));
        EXPECT_EQ(PdfText(with.Pdf).toStdString(), Transcript(bytes));
        EXPECT_EQ(PdfText(without.Pdf).trimmed(), QString());
        // The text is painted fully transparent: every pixel of every page is as
        // it is without it.
        const std::vector<QImage> a = test::PdfPages(with.Pdf, 150);
        const std::vector<QImage> b = test::PdfPages(without.Pdf, 150);
        ASSERT_EQ(a.size(), 2u);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i], b[i]) << "page " << i + 1;
        for (const QString& f : QDir(dir.path()).entryList({"*.pgm"}))
            QFile::remove(dir.filePath(f));
    }
}
#endif

TEST(QtPrint, ADocumentWithNothingDrawnIsDiscarded) {
    QTemporaryDir dir;
    const TGlyphSheet sheet;
    struct TCase {
        const char* What;
        std::vector<std::uint8_t> Bytes;
        bool Printed;
    };
    const std::vector<TCase> cases = {
        {"nothing", {}, false},
        {"line feeds and spaces", {ESC, 0xF7, 32, 32, LF, LF, 5, 200, LF}, false},
        {"one character", {ESC, 0xF7, H, LF}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString file = dir.filePath(QString::fromUtf8(c.What) + ".pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        TPaperStrip paper;
        TPrintStream stream(sheet, paper);
        TQtPrinterDevice device(printer);
        TPrinterMirror mirror(device);
        stream.SetHardCopy(&mirror);
        device.Begin();
        for (auto b : c.Bytes)
            stream.ProcessByte(b);
        stream.AdvanceLine();
        EXPECT_EQ(device.End(), c.Printed);
        EXPECT_FALSE(device.Printing());
        EXPECT_EQ(QFile::exists(file), c.Printed);
    }
}

// A line that runs on without a line feed (lines ended by carriage returns only,
// or one very long line) goes on far right of the paper, and once its column stops
// growing prints over its last cell again and again. Nothing of that is kept: the
// text layer holds, for the open line, just the cells of the line's part that
// reaches past the paper's right edge, and the PDF is that part's PDF.
TEST(QtPrint, ALineThatNeverEndsKeepsOnlyWhatLiesOnThePaper) {
    if (!test::HavePdfToPpm())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    struct TCase {
        const char* What;
        std::vector<std::uint8_t> Head; // 80 cells with glyphs: past A4's width
        std::vector<std::uint8_t> Rest; // then, still on the same line
    };
    const auto glyph = [](int i) { return static_cast<std::uint8_t>(33 + i % 63); };
    TCase crOnly{"lines ended by carriage returns", {ESC, 0xF7}, {}};
    for (int line = 0; line < 5004; ++line) {
        std::vector<std::uint8_t>& to = line < 4 ? crOnly.Head : crOnly.Rest;
        for (int c = 0; c < 20; ++c)
            to.push_back(glyph(line + c));
        to.push_back(13);
    }
    TCase longLine{"one long line of every kind of cell", {ESC, 0xF6}, {}};
    for (int c = 0; c < 80; ++c)
        longLine.Head.push_back(glyph(c));
    for (int c = 0; longLine.Rest.size() < 100000; ++c) {
        longLine.Rest.push_back(c % 7 == 0 ? 32 : c % 11 == 0 ? 5 : c % 13 == 0 ? 200 : glyph(c));
        if (c % 1000 == 0) // a line height on the way: the band changes, the pen stays
            longLine.Rest.insert(longLine.Rest.end(), {ESC, stream::LineHeightByte(1 + c % 8)});
    }
    QTemporaryDir dir;
    const TGlyphSheet sheet;
    for (const TCase& c : {crOnly, longLine})
        for (int dpi : {300, 600}) {
            SCOPED_TRACE(testing::Message() << c.What << " at " << dpi << " dpi");
            // Prints `bytes` and then the line feed; the text layer's cells just
            // before the line feed in `held`.
            const auto print = [&](const std::vector<std::uint8_t>& bytes, const QString& name,
                                   std::size_t& held) {
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(dir.filePath(name));
                printer.setResolution(dpi);
                printer.setPageSize(QPageSize(QPageSize::A4));
                TPaperStrip paper;
                TPrintStream stream(sheet, paper);
                TQtPrinterDevice device(printer);
                TPrinterMirror mirror(device);
                stream.SetHardCopy(&mirror);
                device.Begin();
                for (auto b : bytes)
                    stream.ProcessByte(b);
                held = device.TextLayerCells();
                stream.ProcessByte(LF);
                EXPECT_TRUE(device.End());
                return dir.filePath(name);
            };
            std::vector<std::uint8_t> all = c.Head;
            all.insert(all.end(), c.Rest.begin(), c.Rest.end());
            std::size_t headHeld = 0, allHeld = 0;
            const QString head = print(c.Head, QStringLiteral("head.pdf"), headHeld);
            const QString whole = print(all, QStringLiteral("whole.pdf"), allHeld);
            EXPECT_GT(headHeld, 40u);
            EXPECT_LT(headHeld, 80u); // the cells past the edge are gone
            EXPECT_EQ(allHeld, headHeld);
            // The same pages, and about the same bytes (the files differ in their
            // dates and names of their own).
            EXPECT_NEAR(QFileInfo(whole).size(), QFileInfo(head).size(), 512);
            const std::vector<QImage> a = test::PdfPages(head, 100);
            const std::vector<QImage> b = test::PdfPages(whole, 100);
            ASSERT_EQ(a.size(), 1u);
            ASSERT_EQ(b.size(), 1u);
            EXPECT_EQ(a[0], b[0]);
            EXPECT_GE(FirstBlackRow(a[0]), 0);
#ifndef _WIN32
            if (PdftotextInstalled()) {
                EXPECT_EQ(PdfText(whole), PdfText(head));
            }
#endif
            for (const QString& f : QDir(dir.path()).entryList({"*.pgm"}))
                QFile::remove(dir.filePath(f));
        }
}

// A cell drawn over and over (straight on the device: the stream's column always
// moves on) is one cell of the text layer, spelled as its last drawing.
TEST(QtPrint, ACellDrawnOverAndOverIsOneCellOfTheText) {
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("over.pdf"));
    const TGlyphSheet sheet;
    TQtPrinterDevice device(printer);
    device.Begin();
    for (int i = 0; i < 10000; ++i)
        device.DrawStrip(sheet, TGlyphSheet::CellStrip(i % 2 ? 'A' : 'B', 24), 100, 100, 82, 115);
    EXPECT_EQ(device.TextLayerCells(), 1u);
    device.DrawStrip(sheet, TGlyphSheet::CellStrip('C', 24), 182, 100, 82, 115);
    EXPECT_EQ(device.TextLayerCells(), 2u);
    EXPECT_TRUE(device.End());
#ifndef _WIN32
    if (PdftotextInstalled()) {
        EXPECT_EQ(PdfText(dir.filePath("over.pdf")).trimmed().toStdString(),
                  QString::fromStdString(Transcript({'A', 'C', LF})).trimmed().toStdString());
    }
#endif
}
