// The save dialog's choices beyond the view and the sheet (offscreen, real files):
// the whole history's text and bytes, which are lumetra-render --journal --all's,
// and, while lines are selected, the selected lines as PNG, PDF, text and bytes;
// the view's and the sheet's types keep their meaning with a selection; the
// outputs the writer refuses are refused with its reason.
#include "HistoryToolsFixture.h"
#include "app/export/PaperExport.h"
#include "app/export/SaveTypes.h"
#include "qtimage/PaperImage.h"
#include "support/PdfPages.h"
#include "support/SaveDialogFill.h"

#include <QFileDialog>
#include <QProcess>

#include <algorithm>
#include <ostream>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumetra;
using namespace lumetra::test;

namespace {

std::string LinesText(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "LINE " + std::to_string(i) + "\n";
    return text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int RunProgram(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

std::string PdfText(const fs::path& pdf) {
    QProcess run;
    run.start("pdftotext", {"-raw", "-enc", "UTF-8", QString::fromStdString(pdf.string()), "-"});
    run.waitForFinished(60000);
    return QString::fromUtf8(run.readAllStandardOutput()).remove(QChar('\f')).toStdString();
}

QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

class SaveSelectionTest : public HistoryToolsTest {
  protected:
    // Ctrl+S, pick `filter`, type `out`; the filters the dialog offered and the
    // one it had chosen go to `offered` and `chosen`.
    // The dialog's question about a name that is there is answered before it is
    // asked. Returns once the save has ended.
    void SaveWith(const QString& filter, const fs::path& out) {
        SaveThroughDialog(
            watcher, form->Export(),
            [this] { QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier); },
            {filter, QString::fromStdString(out.string()), false},
            [this](QFileDialog& dialog) {
                offered = dialog.nameFilters();
                chosen = dialog.selectedNameFilter();
            });
    }
    static QString FilterOf(TSaveKind kind) {
        for (bool selection : {false, true})
            for (const TSaveType& type : DialogSaveTypes(selection))
                if (type.Kind == kind)
                    return type.Filter;
        return {};
    }
    // LINE 1 .. LINE 4 of the first sheet, dragged over at the top of the history.
    void SelectLinesOneToFour() {
        QTest::keyClick(form.get(), Qt::Key_Home);
        QTest::mousePress(form->PrinterPaper, Qt::LeftButton, {}, QPoint(100, 30));
        QTest::mouseMove(form->PrinterPaper, QPoint(120, 60));
        QTest::mouseMove(form->PrinterPaper, QPoint(120, 100));
        QTest::mouseRelease(form->PrinterPaper, Qt::LeftButton, {}, QPoint(120, 100));
        ASSERT_TRUE(form->SelectedRows());
    }
    // What lumetra-render --journal gives with `args` for the window's journal,
    // once the window has written it out and closed.
    std::string Rendered(const QStringList& args, const std::string& name) {
        const fs::path out = dir / name;
        QStringList all = args;
        all << "--journal" << QString::fromStdString((dir / "lumetra-printer.journal").string())
            << QString::fromStdString(out.string());
        EXPECT_EQ(RunProgram(LUMETRA_RENDER_EXE, all), 0);
        return ReadFile(out);
    }

    QStringList offered;
    QString chosen;
};

TEST_F(SaveSelectionTest, TheWholeHistorysTextAndBytesAreTheRenderToolsWithOrWithoutASelection) {
    TPrinterForm& f = TwoSessions();
    SaveWith(FilterOf(TSaveKind::HistoryText), dir / "all");
    SaveWith(FilterOf(TSaveKind::HistoryRaw), dir / "all.raw");
    EXPECT_EQ(offered.filter("Selected").size(), 0) << "nothing is selected";
    EXPECT_EQ(chosen, SaveTypes().front().Filter);
    SelectLinesOneToFour();
    SaveWith(FilterOf(TSaveKind::HistoryText), dir / "selected-all.txt");
    SaveWith(FilterOf(TSaveKind::HistoryRaw), dir / "selected-all.bin");
    EXPECT_EQ(Message(), "Saved selected-all.bin");
    (void)f;
    form.reset(); // its journal written out
    const std::string text = ReadFile(dir / "all.txt"), raw = ReadFile(dir / "all.bin");
    // A form feed at each of the two tears.
    EXPECT_EQ(text, LinesText(0, 299) + "\f" + LinesText(300, 399) + "\f" + LinesText(400, 599));
    EXPECT_EQ(text, Rendered({"--all", "--text"}, "tool.txt"));
    EXPECT_EQ(raw, Rendered({"--all", "--raw"}, "tool.bin"));
    EXPECT_EQ(ReadFile(dir / "selected-all.txt"), text);
    EXPECT_EQ(ReadFile(dir / "selected-all.bin"), raw);
}

// With LINE 1 .. 4 selected, each type of the dialog writes what its name says:
// the selection's types exactly those lines, the others what they always did.
struct TSelectedCase {
    TSaveKind Kind;
    const char* Name; // the file saved to
    friend void PrintTo(const TSelectedCase& c, std::ostream* out) { *out << c.Name; }
};

class SaveWithLinesSelected : public SaveSelectionTest,
                              public ::testing::WithParamInterface<TSelectedCase> {};

TEST_P(SaveWithLinesSelected, WritesExactlyWhatItsTypeSays) {
    const TSelectedCase& c = GetParam();
    TPrinterForm& f = Open();
    Feed(Lines(0, 300)); // LINE n is on history rows [24 n, 24 n + 24)
    SelectLinesOneToFour();
    THistory& history = f.Scrollback()->History();
    const THistoryIndex& index = history.Index();
    const fs::path out = dir / c.Name;
    ASSERT_TRUE(f.Export().Save(c.Kind, QString::fromStdString(out.string())));
    ASSERT_TRUE(fs::exists(out));
    const std::string sheet = LinesText(0, 299);
    switch (c.Kind) {
    case TSaveKind::SelectionText:
        EXPECT_EQ(ReadFile(out), LinesText(1, 4));
        break;
    case TSaveKind::SelectionRaw: {
        const TLineSpan span = LinesInRows(index, 24, 4 * 24);
        const std::vector<std::uint8_t> bytes = BytesBetween(
            *history.Source(), index.Line(span.First).Resume, index.Line(span.End).Resume);
        EXPECT_EQ(ReadFile(out), std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(Transcript(bytes), LinesText(1, 4));
        break;
    }
    case TSaveKind::SelectionPng: {
        std::vector<TPixel> rows(static_cast<std::size_t>(kPaperWidth) * 4 * 24);
        history.Render(24, 4 * 24, rows.data());
        EXPECT_EQ(Rgb(QImage(QString::fromStdString(out.string()))),
                  Rgb(RowsToImage(rows.data(), 4 * 24)));
        break;
    }
    case TSaveKind::SelectionPdf:
        ASSERT_TRUE(HavePdfToPpm()) << "pdftoppm (poppler-utils) is needed";
        EXPECT_EQ(PdfText(out), LinesText(1, 4));
        // One A4 page holds them.
        EXPECT_EQ(PdfPages(QString::fromStdString(out.string()), 20).size(), 1u);
        break;
    // The sheet's and the view's types are the sheet's and the view's.
    case TSaveKind::SheetText:
    case TSaveKind::HistoryText:
        EXPECT_EQ(ReadFile(out), sheet);
        break;
    case TSaveKind::SheetRaw: {
        const std::string raw = ReadFile(out);
        EXPECT_EQ(Transcript(std::vector<std::uint8_t>(raw.begin(), raw.end())), sheet);
        break;
    }
    case TSaveKind::ViewPng: {
        std::vector<TPixel> view(static_cast<std::size_t>(kPaperWidth) * kPaperHeight);
        history.Render(0, kPaperHeight, view.data());
        EXPECT_EQ(Rgb(QImage(QString::fromStdString(out.string()))),
                  Rgb(RowsToImage(view.data(), kPaperHeight)));
        break;
    }
    default:
        ADD_FAILURE() << "no check for this type";
    }
}

INSTANTIATE_TEST_SUITE_P(Types, SaveWithLinesSelected,
                         ::testing::Values(TSelectedCase{TSaveKind::SelectionText, "lines.txt"},
                                           TSelectedCase{TSaveKind::SelectionRaw, "lines.bin"},
                                           TSelectedCase{TSaveKind::SelectionPng, "lines.png"},
                                           TSelectedCase{TSaveKind::SelectionPdf, "lines.pdf"},
                                           TSelectedCase{TSaveKind::SheetText, "sheet.txt"},
                                           TSelectedCase{TSaveKind::SheetRaw, "sheet.bin"},
                                           TSelectedCase{TSaveKind::ViewPng, "view.png"},
                                           TSelectedCase{TSaveKind::HistoryText, "history.txt"}),
                         [](const auto& info) {
                             std::string name = info.param.Name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// While lines are selected the dialog offers the selection's types too, the first
// of them chosen, and a save through it says so.
TEST_F(SaveSelectionTest, WithLinesSelectedTheDialogOffersTheirTypesFirst) {
    Open();
    Feed(Lines(0, 300));
    SelectLinesOneToFour();
    SaveWith(FilterOf(TSaveKind::SelectionText), dir / "lines.txt");
    EXPECT_EQ(chosen, SelectionSaveTypes().front().Filter);
    for (const TSaveType& type : SelectionSaveTypes())
        EXPECT_TRUE(offered.contains(type.Filter)) << type.Filter.toStdString();
    EXPECT_EQ(Message(), "Saved lines.txt");
    EXPECT_EQ(ReadFile(dir / "lines.txt"), LinesText(1, 4));
}

// Lines across a tear, the end of one sheet and the start of the next: the text
// is the lines' (what Ctrl+C copies), the bytes are theirs, the PDF prints them.
TEST_F(SaveSelectionTest, LinesAcrossATearAreSavedAsTheyWerePrinted) {
    TPrinterForm& f = TwoSessions();
    THistory& history = f.Scrollback()->History();
    const THistoryIndex& index = history.Index();
    // LINE 298 and 299 above the tear, LINE 300 and 301 below it.
    const std::int64_t below = index.Sheet(1).Row;
    const TLineSelection::TRows rows{below - kTearRows - 48, below + 48};
    f.Export().SelectedRows = [rows] { return std::optional<TLineSelection::TRows>(rows); };
    // The text has a form feed where the tear is; the PDF has the tear itself.
    const std::string text = LinesText(298, 299) + "\f" + LinesText(300, 301);
    ASSERT_EQ(RowsText(index, *history.Source(), rows.Top, rows.Bottom - rows.Top), text);
    const TLineSpan span = LinesInRows(index, rows.Top, rows.Bottom - rows.Top);
    const std::vector<std::uint8_t> bytes =
        BytesBetween(*history.Source(), index.Line(span.First).Resume, index.Line(span.End).Resume);
    for (const TSaveType& type : SelectionSaveTypes()) {
        SCOPED_TRACE(type.Filter.toStdString());
        const fs::path out = dir / ("across." + type.Suffix.toStdString());
        ASSERT_TRUE(f.Export().Save(type.Kind, QString::fromStdString(out.string())));
        switch (type.Kind) {
        case TSaveKind::SelectionText:
            EXPECT_EQ(ReadFile(out), text);
            break;
        case TSaveKind::SelectionRaw:
            EXPECT_EQ(ReadFile(out), std::string(bytes.begin(), bytes.end()));
            break;
        case TSaveKind::SelectionPdf:
            EXPECT_EQ(PdfText(out), LinesText(298, 301));
            break;
        default:
            EXPECT_EQ(QImage(QString::fromStdString(out.string())).height(),
                      rows.Bottom - rows.Top);
        }
    }
}

// A folder, a read-only file or a FIFO that nothing reads under the name: every
// new type says why it saved nothing, as the others do, and leaves it as it was.
struct TRefusedType {
    const char* Row;
    TSaveKind Kind;
    const char* Suffix;
};
const TRefusedType kRefusedTypes[] = {
    {"history_text", TSaveKind::HistoryText, "txt"},
    {"history_raw", TSaveKind::HistoryRaw, "bin"},
    {"selection_png", TSaveKind::SelectionPng, "png"},
    {"selection_pdf", TSaveKind::SelectionPdf, "pdf"},
    {"selection_text", TSaveKind::SelectionText, "txt"},
    {"selection_raw", TSaveKind::SelectionRaw, "bin"},
};
struct TRefusingTarget {
    const char* Row;
    void (*Make)(const fs::path& out);
    const char* Reason;
    // The dialog opens a folder picked in it rather than taking it as the
    // name: a folder is only reached by a name the dialog did not check.
    bool ViaDialog;
};
const TRefusingTarget kRefusingTargets[] = {
    {"a_folder", [](const fs::path& out) { fs::create_directory(out); }, "Is a directory", false},
    {"a_read_only_file",
     [](const fs::path& out) {
         std::ofstream(out) << "old";
         fs::permissions(out, fs::perms::owner_read);
     },
     "Permission denied", true},
    {"a_fifo_that_nothing_reads",
     [](const fs::path& out) { ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0); },
     "No program is reading from this FIFO", true},
};

class SaveToARefusingOutput
    : public SaveSelectionTest,
      public ::testing::WithParamInterface<std::tuple<std::size_t, std::size_t>> {};

TEST_P(SaveToARefusingOutput, IsRefusedWithTheReasonAndLeavesItAsItWas) {
    const TRefusedType& type = kRefusedTypes[std::get<0>(GetParam())];
    const TRefusingTarget& target = kRefusingTargets[std::get<1>(GetParam())];
    TPrinterForm& f = Open();
    Feed(Lines(0, 40));
    SelectLinesOneToFour();
    const fs::path folder = dir / "target";
    fs::create_directories(folder);
    const fs::path out = folder / (std::string("out.") + type.Suffix);
    target.Make(out);
    const QString says = QStringLiteral("Unable to save \"%1\": %2")
                             .arg(QString::fromStdString(out.string()), target.Reason);
    watcher.Messages.clear();
    if (target.ViaDialog) {
        SaveWith(FilterOf(type.Kind), out);
        ASSERT_EQ(watcher.Messages.size(), 1u);
        EXPECT_EQ(watcher.Messages.front(), says) << says.toStdString();
    } else {
        try {
            f.Export().Save(type.Kind, QString::fromStdString(out.string()));
            ADD_FAILURE() << "saved";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), says.toStdString());
        }
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1u) << "something was made beside it";
    if (fs::is_regular_file(out)) {
        EXPECT_EQ(ReadFile(out), "old");
    }
    fs::permissions(out, fs::perms::owner_all, fs::perm_options::add);
}

INSTANTIATE_TEST_SUITE_P(
    TypesAndOutputs, SaveToARefusingOutput,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kRefusedTypes)),
                       ::testing::Range<std::size_t>(0, std::size(kRefusingTargets))),
    [](const auto& info) {
        return std::string(kRefusedTypes[std::get<0>(info.param)].Row) + "_to_" +
               kRefusingTargets[std::get<1>(info.param)].Row;
    });

} // namespace
