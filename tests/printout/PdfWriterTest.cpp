// The program's PDFs (TPdfWriter through TPdfFile, as the history's save and
// lumetra-render --pdf write them) against what Qt's PDF printer gives for the
// same printing: the same pages at 300 dpi to the pixel (poppler's pdftoppm), the
// same text in both of pdftotext's modes, the same title, page count and page
// size (pdfinfo), and a file qpdf finds sound.
#include "engine/GlyphSheet.h"
#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"
#include "engine/StreamBytes.h"
#include "hardcopy/PrinterMirror.h"
#include "journal/HistoryIndex.h"
#include "journal/Journal.h"
#include "printout/HistoryPrint.h"
#include "printout/PdfFile.h"
#include "support/PdfPages.h"
#include "support/QtPdfDocument.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumetra {
namespace {

using TBytes = std::vector<std::uint8_t>;
// Draws a document onto a device whose document is open.
using TPrintJob = std::function<void(TPrinterDevice& device)>;

constexpr const char* kTitle = "Korvale Lumetra Thermal Printer — test";

// A line of `text` (printer codes) at `dots` dot rows (1..8).
void Line(TBytes& s, int dots, const std::string& text) {
    s.push_back(27);
    s.push_back(stream::LineHeightByte(dots));
    s.insert(s.end(), text.begin(), text.end());
    s.push_back(10);
}

// Every glyph, the space, control bytes (a cell, no strip), empty cells (bytes
// from 96 up), the x-bar with its mark, '(' ')' '\' of a PDF string.
std::string AllCells(int line) {
    std::string s;
    for (int i = 0; i < 20; ++i)
        s += static_cast<char>(32 + (line * 7 + i * 13) % 64);
    if (line % 3 == 0)
        s.replace(4, 3, "\x05\x60\xC8");
    if (line % 4 == 1)
        s.replace(2, 3, "W()");
    return s;
}

TPrintJob Stream(TBytes bytes) {
    return [bytes = std::move(bytes)](TPrinterDevice& device) {
        const TGlyphSheet sheet;
        TPaperStrip paper;
        TPrintStream stream(sheet, paper);
        TPrinterMirror mirror(device);
        stream.SetHardCopy(&mirror);
        for (const std::uint8_t b : bytes)
            stream.ProcessByte(b);
    };
}

TBytes MixedHeights() {
    TBytes s;
    // A stream's first line is 16 dots high until an escape says otherwise.
    const std::string first = AllCells(0);
    s.insert(s.end(), first.begin(), first.end());
    s.push_back(10);
    for (int i = 1; i < 160; ++i)
        Line(s, 1 + (i * 5) % 8, AllCells(i));
    // A height change inside a line: the cells after it are a band of another height.
    s.insert(s.end(), {'1', '2', 27, 0xF2, '3', '4', 10});
    Line(s, 8, "\\\\" + std::string("W"));
    return s;
}

// A line far longer than the paper (and than the column's limit), then more lines.
TBytes LongLine() {
    TBytes s;
    Line(s, 8, "BEFORE");
    s.insert(s.end(), {27, 0xF7});
    for (int i = 0; i < 5000; ++i)
        s.push_back(static_cast<std::uint8_t>(33 + i % 63));
    s.push_back(10);
    for (int i = 0; i < 70; ++i)
        Line(s, 8, AllCells(i).substr(0, 6));
    return s;
}

// Text, then pages with nothing on them, then text.
TBytes BlankPages() {
    TBytes s;
    Line(s, 8, "FIRST");
    s.insert(s.end(), {27, 0xF0});
    s.insert(s.end(), 1200, 10);
    Line(s, 8, "LAST");
    return s;
}

// Nothing that prints a dot: spaces, control bytes, line feeds.
TBytes NothingPrinted() {
    TBytes s;
    Line(s, 8, "    ");
    Line(s, 8, "\x01\x02\x03");
    s.insert(s.end(), 300, 10);
    return s;
}

// The history of a journal with two sessions and a clear: the tear-off gaps.
TPrintJob History(const std::filesystem::path& folder) {
    return [folder](TPrinterDevice& device) {
        TJournalOptions options;
        options.Folder = folder;
        options.Clock = [] { return std::uint64_t{1798106400000}; };
        std::string why;
        const auto journal = TJournal::Open(options, why);
        ASSERT_TRUE(journal) << why;
        const auto add = [&](const TBytes& bytes) {
            for (const std::uint8_t b : bytes)
                journal->AppendByte(b);
        };
        journal->BeginSession(1798106400000);
        TBytes first;
        for (int i = 0; i < 30; ++i)
            Line(first, 8, AllCells(i).substr(0, 12));
        add(first);
        journal->AppendClear();
        TBytes second;
        Line(second, 4, "AFTER THE CLEAR");
        add(second);
        journal->BeginSession(1798106460000);
        TBytes third;
        for (int i = 0; i < 40; ++i)
            Line(third, 8, AllCells(i + 5).substr(0, 16));
        add(third);
        journal->Flush();
        const THistoryIndex index = THistoryIndex::Build(*journal, journal->Begin());
        ASSERT_EQ(index.SheetCount(), 3u);
        const TGlyphSheet sheet;
        PrintHistory(index, *journal, sheet, device, 0, index.SheetCount() - 1);
    };
}

struct TRun {
    int Status = -1;
    QString Out;
};

TRun RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    TRun run;
    if (!p.waitForFinished(120000))
        return run;
    run.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.Out = QString::fromUtf8(p.readAllStandardOutput());
    return run;
}

QString PdfText(const QString& pdf, const char* mode) {
    return RunTool("pdftotext", {mode, "-enc", "UTF-8", pdf, "-"}).Out;
}

// pdfinfo's lines that say what a reader of the file sees of it.
QString PdfInfo(const QString& pdf) {
    QString kept;
    for (const QString& line : RunTool("pdfinfo", {pdf}).Out.split('\n'))
        if (line.startsWith("Title:") || line.startsWith("Pages:") ||
            line.startsWith("Page size:") || line.startsWith("Page rot:"))
            kept += line + "\n";
    return kept;
}

// The same printing through Qt's PDF printer: the pages to match.
bool PrintWithQt(const QString& pdf, int dpi, const TPrintJob& job) {
    test::TQtPdfDocument document(pdf, dpi, QString::fromUtf8(kTitle));
    TQtPrinterDevice& device = document.Device();
    device.Begin();
    job(device);
    return device.End();
}

TPdfFile::TPrinted PrintOurs(const QString& pdf, int dpi, const TPrintJob& job) {
    TPdfFile file(pdf.toStdString(), dpi, kTitle);
    const TPdfFile::TPrinted printed = file.Print([&](TPrinterDocument& device) {
        job(device);
        return true;
    });
    if (printed == TPdfFile::TPrinted::Printed)
        file.Commit();
    return printed;
}

class PdfWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* tool : {"pdftoppm", "pdftotext", "pdfinfo", "qpdf"})
            ASSERT_GE(RunTool(tool, {"-v"}).Status, 0)
                << tool << " is needed (scripts/setup installs poppler-utils and qpdf)";
    }
    QTemporaryDir dir;
};

// How much of pdftotext's reading must be the same. Its layout mode counts the
// spaces of a gap, and both modes break lines, by thresholds that a glyph's end
// can lie within a millionth of a point of; where lines of several heights share
// a page, or run past its edge, or cells are 10 pixels, the two PDFs' glyphs
// (placed the same to about 10^-9 pixel) fall on either side of some of them.
enum class TSame {
    Exactly,
    ButSpaceRuns, // the same, with each run of spaces taken as one
    Words,        // the same characters in the same order, whitespace aside
    Characters,   // the same characters, whitespace and order aside (lines of
                  // several heights grouped into other lines)
};

QString Normal(QString text, TSame same) {
    if (same == TSame::ButSpaceRuns)
        return text.replace(QRegularExpression(" +"), " ");
    if (same == TSame::Words)
        return text.remove(QRegularExpression("\\s+"));
    if (same == TSame::Characters) {
        std::u32string chars = text.remove(QRegularExpression("\\s+")).toStdU32String();
        std::sort(chars.begin(), chars.end());
        return QString::fromStdU32String(chars);
    }
    return text;
}

struct TCase {
    const char* Name;
    int Dpi;
    std::function<TPrintJob(const std::filesystem::path& scratch)> Job;
    TSame Raw, Layout;
};

const TCase kCases[] = {
    {"mixed line heights", 600, [](const auto&) { return Stream(MixedHeights()); }, TSame::Exactly,
     TSame::Characters},
    {"mixed line heights at 300 dpi", 300, [](const auto&) { return Stream(MixedHeights()); },
     TSame::Exactly, TSame::Characters},
    {"mixed line heights at 72 dpi", 72, [](const auto&) { return Stream(MixedHeights()); },
     TSame::Words, TSame::Characters},
    {"a line that never ends", 600, [](const auto&) { return Stream(LongLine()); }, TSame::Exactly,
     TSame::ButSpaceRuns},
    {"pages with nothing on them", 600, [](const auto&) { return Stream(BlankPages()); },
     TSame::Exactly, TSame::Exactly},
    {"tears between sheets and sessions", 600,
     [](const std::filesystem::path& scratch) { return History(scratch / "journal"); },
     TSame::Exactly, TSame::ButSpaceRuns},
};

class PdfWriterCases : public PdfWriterTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(PdfWriterCases, PagesTextAndFileAsQtsPrinterGaveThem) {
    const TCase& c = GetParam();
    const std::filesystem::path scratch = dir.path().toStdString();
    const QString want = dir.filePath("qt.pdf"), got = dir.filePath("ours.pdf");
    ASSERT_TRUE(PrintWithQt(want, c.Dpi, c.Job(scratch / "qt")));
    ASSERT_EQ(PrintOurs(got, c.Dpi, c.Job(scratch / "ours")), TPdfFile::TPrinted::Printed);

    EXPECT_EQ(RunTool("qpdf", {"--check", got}).Status, 0);
    EXPECT_EQ(PdfInfo(got), PdfInfo(want));
    for (const bool layout : {true, false}) {
        const char* mode = layout ? "-layout" : "-raw";
        SCOPED_TRACE(mode);
        const QString text = PdfText(got, mode);
        EXPECT_FALSE(text.trimmed().isEmpty());
        const TSame same = layout ? c.Layout : c.Raw;
        EXPECT_EQ(Normal(text, same).toStdString(),
                  Normal(PdfText(want, mode), same).toStdString());
    }
    const std::vector<QImage> a = test::PdfPages(want, 300), b = test::PdfPages(got, 300);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(a[i] == b[i]) << "page " << i + 1 << " differs";
}

INSTANTIATE_TEST_SUITE_P(Streams, PdfWriterCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             std::string name;
                             for (const char* p = info.param.Name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A document that prints no dot is no PDF, as with Qt's printer: nothing is left
// under the name.
TEST_F(PdfWriterTest, NothingPrintedIsNoPdf) {
    EXPECT_FALSE(PrintWithQt(dir.filePath("qt.pdf"), 600, Stream(NothingPrinted())));
    EXPECT_EQ(PrintOurs(dir.filePath("ours.pdf"), 600, Stream(NothingPrinted())),
              TPdfFile::TPrinted::Blank);
    EXPECT_FALSE(QFile::exists(dir.filePath("ours.pdf")));
}

// Printing the same twice gives the same bytes once the creation time is fixed,
// and that time is the one given.
TEST_F(PdfWriterTest, SameBytesForTheSameTime) {
    qputenv("SOURCE_DATE_EPOCH", "1798106400");
    const QString a = dir.filePath("a.pdf"), b = dir.filePath("b.pdf");
    ASSERT_EQ(PrintOurs(a, 600, Stream(MixedHeights())), TPdfFile::TPrinted::Printed);
    ASSERT_EQ(PrintOurs(b, 600, Stream(MixedHeights())), TPdfFile::TPrinted::Printed);
    qunsetenv("SOURCE_DATE_EPOCH");
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    const QByteArray bytes = fa.readAll();
    EXPECT_TRUE(bytes == fb.readAll());
    EXPECT_TRUE(bytes.contains("/CreationDate(D:20261224100000Z)"));
}

} // namespace
} // namespace lumetra
