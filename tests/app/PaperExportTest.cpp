// Getting the printout out of the real window (offscreen): the clipboard, every
// type of the save dialog, Ctrl+P, and what they give back through lumetra-render.
#include "app/export/PaperExport.h"
#include "app/export/SaveTypes.h"
#include "app/history/Scrollback.h"
#include "app/window/PrinterUnit.h"
#include "engine/TextCodec.h"
#include "qtimage/PaperImage.h"
#include "support/FileSizeLimit.h"
#include "support/OutputNodes.h"
#include "support/PdfPages.h"
#include "support/QtHelpers.h"
#include "support/SaveDialogFill.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <tuple>

using namespace lumetra;
using lumetra::test::PumpUntil;
using lumetra::test::TModalWatcher;
namespace fs = std::filesystem;

namespace {

// Printed lines "LINE 0", "LINE 1", ... as lumetra-feed sends them.
std::string Text(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i)
        text += "LINE " + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
    return text;
}

std::vector<std::uint8_t> Stream(const std::string& text) {
    return *EncodeText(text, 8, false);
}

QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

// What the view shows once the frame that is due has come.
QImage OnScreen(TPrinterForm& form) {
    form.PrinterPaper->CatchUp();
    return Rgb(lumetra::test::OwnPixels(*form.PrinterPaper));
}

QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int RunProgram(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// pdftotext's reading of a PDF without the page feeds, in the order printed with
// a space between words (its layout mode guesses how many spaces a gap is).
QString PdfText(const QString& pdf) {
    QProcess run;
    run.start("pdftotext", {"-raw", "-enc", "UTF-8", pdf, "-"});
    run.waitForFinished(60000);
    return QString::fromUtf8(run.readAllStandardOutput()).remove(QChar('\f'));
}

class PaperExportTest : public ::testing::Test {
  protected:
    PaperExportTest() {
        // The tests' own temporary folder (TMPDIR), which the unprivileged run owns.
        dir = fs::temp_directory_path() /
              ("lumetra-export-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        settings = dir / "lumetra-printer.ini";
        std::ofstream(settings) << "[Interface]\nPort=/dev/lumetra-none\n";
    }
    ~PaperExportTest() override {
        form.reset();
        fs::remove_all(dir);
    }
    TPrinterForm& Open() {
        form = std::make_unique<TPrinterForm>(settings);
        form->show();
        return *form;
    }
    void Feed(const std::vector<std::uint8_t>& bytes) {
        for (auto b : bytes)
            form->ProcessByte(b);
    }
    QString File(const std::string& name) const {
        return QString::fromStdString((dir / name).string());
    }
    // Right-click, pick `filter` and type `name` in the save dialog, and wait
    // until the save has ended; with `askToReplace` false the dialog's question
    // about a name that is there is answered before it is asked.
    void SaveWith(const QString& filter, const QString& name, bool askToReplace = true) {
        test::SaveThroughDialog(
            watcher, form->Export(),
            [this] { QTest::mouseClick(form->PrinterPaper, Qt::RightButton, {}, QPoint(5, 5)); },
            {filter, name, askToReplace});
    }
    // The bytes in a file of the test's folder, for lumetra-render.
    QString WriteStream(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream((dir / name).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return File(name);
    }

    TModalWatcher watcher;
    fs::path dir, settings;
    std::unique_ptr<TPrinterForm> form;
};

} // namespace

TEST_F(PaperExportTest, CopyPutsTheViewAndTheSheetOnTheClipboardAsPictureAndText) {
    TPrinterForm& f = Open();
    Feed(Stream(Text(0, 5)));
    f.PrinterPaperDblClick(); // a new sheet: what came before is not part of it
    const std::string text = Text(100, 60);
    Feed(Stream(text));
    QClipboard& clipboard = *QApplication::clipboard();

    // Ctrl+C: what the view shows, the 22 whole lines of the window's paper.
    QTest::keyClick(f.PrinterPaper, Qt::Key_C, Qt::ControlModifier);
    ASSERT_NE(clipboard.mimeData(), nullptr);
    EXPECT_EQ(Rgb(clipboard.image()), OnScreen(f));
    EXPECT_EQ(clipboard.text().toStdString(), Text(138, 22));
    EXPECT_EQ(f.StatusBar->currentMessage(), "Copied 22 lines");

    // Scrolled back, the view's picture and text are those of the history.
    QTest::keyClick(&f, Qt::Key_Home);
    ASSERT_FALSE(f.Scrollback()->Live());
    QTest::keyClick(f.PrinterPaper, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Rgb(clipboard.image()), OnScreen(f));
    EXPECT_EQ(clipboard.text().toStdString().substr(0, 16), "LINE 0 = 0\nLINE ");
    QTest::keyClick(&f, Qt::Key_End);

    // Ctrl+Shift+C: the whole sheet since the clear, 60 lines and all their rows.
    QTest::keyClick(f.PrinterPaper, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboard.text().toStdString(), text);
    EXPECT_EQ(f.StatusBar->currentMessage(), "Copied 60 lines");
    const QImage sheet = Rgb(clipboard.image());
    EXPECT_EQ(sheet.width(), kPaperWidth);
    EXPECT_GE(sheet.height(), 60 * 24);
    // Its bottom is the live paper.
    EXPECT_EQ(sheet.copy(0, sheet.height() - kPaperHeight, kPaperWidth, kPaperHeight),
              Rgb(PaperToImage(f.Paper())));
    // The same through lumetra-render from the bytes alone.
    const QString in = WriteStream("sheet.bin", Stream(text));
    ASSERT_EQ(RunProgram(LUMETRA_RENDER_EXE, {"--sheet", in, File("sheet.png")}), 0);
    EXPECT_EQ(Rgb(QImage(File("sheet.png"))), sheet);
}

namespace {

// The save dialog's types, in its order (SaveTypes()), by the row names of the
// tables below and the file names they save to.
struct TTypeRow {
    const char* Row;
    const char* File;
};
const TTypeRow kTypeRows[] = {{"view_bmp", "view.bmp"},         {"view_png", "view.png"},
                              {"sheet_png", "sheet.png"},       {"history_pdf", "history.pdf"},
                              {"sheet_text", "sheet-text.txt"}, {"sheet_raw", "raw.bin"}};

// One type picked in the save dialog with a name typed in it: the file is what
// the filter says, under the type's suffix, and the name as typed is not written.
struct TDialogCase {
    std::size_t Type; // in SaveTypes()
    const char* Typed;
    const char* Written;
    friend void PrintTo(const TDialogCase& c, std::ostream* out) {
        *out << c.Typed << " saved as " << c.Written;
    }
};

class SaveDialogType : public PaperExportTest, public ::testing::WithParamInterface<TDialogCase> {};

TEST_P(SaveDialogType, WritesWhatItsFilterSaysUnderItsSuffix) {
    const TDialogCase& c = GetParam();
    TPrinterForm& f = Open();
    Feed(Stream(Text(0, 3)));
    f.PrinterPaperDblClick();
    const std::string text = Text(10, 70); // two A4 pages
    const std::vector<std::uint8_t> bytes = Stream(text);
    Feed(bytes);
    const TSaveType& type = SaveTypes().at(c.Type);
    SaveWith(type.Filter, File(c.Typed));
    const QString written = File(c.Written);
    ASSERT_TRUE(QFile::exists(written)) << c.Written;
    if (QString(c.Typed) != c.Written) {
        EXPECT_FALSE(QFile::exists(File(c.Typed))) << "the name as typed was written";
    }
    EXPECT_EQ(f.FImageFileName, written);
    // No partial file beside it.
    EXPECT_EQ(QDir(File("")).entryList({"*.part-*"}, QDir::Files), QStringList());
    switch (type.Kind) {
    case TSaveKind::ViewBitmap:
        EXPECT_EQ(QImageReader(written).format(), "bmp");
        EXPECT_EQ(Rgb(QImage(written)), OnScreen(f));
        break;
    case TSaveKind::ViewPng:
        EXPECT_EQ(QImageReader(written).format(), "png");
        EXPECT_EQ(Rgb(QImage(written)), OnScreen(f));
        break;
    case TSaveKind::SheetPng: {
        EXPECT_EQ(QImageReader(written).format(), "png");
        EXPECT_GE(QImage(written).height(), 70 * 24);
        // The sheet since the clear, as lumetra-render draws it from its bytes.
        const QString in = WriteStream("sheet.bin", bytes);
        ASSERT_EQ(RunProgram(LUMETRA_RENDER_EXE, {"--sheet", in, File("rendered.png")}), 0);
        EXPECT_EQ(Rgb(QImage(written)), Rgb(QImage(File("rendered.png"))));
        break;
    }
    case TSaveKind::HistoryPdf:
        // The whole history, both sheets, with its text under the dots.
        EXPECT_TRUE(ReadBytes(written).startsWith("%PDF"));
        if (RunProgram("pdftotext", {"-v"}) >= 0) {
            EXPECT_EQ(PdfText(written).toStdString(), Text(0, 3) + text);
        }
        break;
    case TSaveKind::SheetText:
        EXPECT_EQ(ReadAll(written).toStdString(), text);
        break;
    case TSaveKind::SheetRaw:
        EXPECT_EQ(ReadBytes(written), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<qsizetype>(bytes.size())));
        break;
    default:
        ADD_FAILURE() << "not a type of the dialog without a selection";
    }
}

INSTANTIATE_TEST_SUITE_P(Types, SaveDialogType,
                         ::testing::Values(TDialogCase{0, "view", "view.bmp"},
                                           TDialogCase{1, "view.jpg", "view.png"},
                                           TDialogCase{2, "sheet.PNG", "sheet.PNG"},
                                           TDialogCase{3, "history.txt", "history.pdf"},
                                           TDialogCase{4, "sheet-text", "sheet-text.txt"},
                                           TDialogCase{5, "raw.bin", "raw.bin"}),
                         [](const auto& info) { return kTypeRows[info.param.Type].Row; });

// "The sheet" is the sheet in view for every way out of the window: scrolled
// back to the middle one of three sheets, Ctrl+Shift+C, each "... of the Whole
// Sheet" type and Ctrl+P all take that sheet, not the newest.
enum class TSheetWay { Copy, SheetPng, SheetText, SheetRaw, Print };
struct TSheetWayRow {
    const char* Name;
    TSheetWay Way;
    friend void PrintTo(const TSheetWayRow& row, std::ostream* out) { *out << row.Name; }
};

class TheSheetInView : public PaperExportTest,
                       public ::testing::WithParamInterface<TSheetWayRow> {};

TEST_P(TheSheetInView, IsTheSheetTakenByEachWayOut) {
    TPrinterForm& f = Open();
    const std::string first = Text(0, 10), middle = Text(100, 40), newest = Text(200, 30);
    Feed(Stream(first));
    f.PrinterPaperDblClick();
    Feed(Stream(middle));
    f.PrinterPaperDblClick();
    Feed(Stream(newest));
    const THistoryIndex& index = f.Scrollback()->History().Index();
    ASSERT_EQ(index.SheetCount(), 3u);
    // The view on the middle sheet, its bottom line too (40 lines are taller
    // than the view).
    f.Scrollback()->ShowFrom(index.Sheet(1).Row);
    ASSERT_FALSE(f.Scrollback()->Live());
    ASSERT_TRUE(f.HistoryStatus->toolTip().contains("sheet 2 of 3"))
        << f.HistoryStatus->toolTip().toStdString();
    const QString in = WriteStream("middle.bin", Stream(middle));
    const auto renderedSheet = [&] {
        EXPECT_EQ(RunProgram(LUMETRA_RENDER_EXE, {"--sheet", in, File("rendered.png")}), 0);
        return Rgb(QImage(File("rendered.png")));
    };
    switch (GetParam().Way) {
    case TSheetWay::Copy: {
        QTest::keyClick(f.PrinterPaper, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QClipboard& clipboard = *QApplication::clipboard();
        EXPECT_EQ(clipboard.text().toStdString(), middle);
        EXPECT_EQ(Rgb(clipboard.image()), renderedSheet());
        break;
    }
    case TSheetWay::SheetPng:
        ASSERT_TRUE(f.Export().Save(TSaveKind::SheetPng, File("sheet.png")));
        EXPECT_EQ(Rgb(QImage(File("sheet.png"))), renderedSheet());
        break;
    case TSheetWay::SheetText:
        ASSERT_TRUE(f.Export().Save(TSaveKind::SheetText, File("sheet.txt")));
        EXPECT_EQ(ReadAll(File("sheet.txt")).toStdString(), middle);
        break;
    case TSheetWay::SheetRaw: {
        ASSERT_TRUE(f.Export().Save(TSaveKind::SheetRaw, File("sheet.bin")));
        const std::vector<std::uint8_t> bytes = Stream(middle);
        EXPECT_EQ(ReadBytes(File("sheet.bin")),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size())));
        break;
    }
    case TSheetWay::Print: {
        const QString pdf = File("printed.pdf");
        bool asked = false;
        watcher.OnDialog = [&](QWidget* w) {
            auto* dialog = qobject_cast<QPrintDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            asked = true;
            auto* printers = dialog->findChild<QComboBox*>("printers");
            ASSERT_NE(printers, nullptr);
            printers->setCurrentIndex(printers->findText("Print to File (PDF)"));
            dialog->findChild<QLineEdit*>("filename")->setText(pdf);
            static_cast<QDialog*>(dialog)->accept();
        };
        QTest::keyClick(f.PrinterPaper, Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(asked);
        ASSERT_TRUE(QFile::exists(pdf));
        EXPECT_EQ(PdfText(pdf).toStdString(), middle);
        break;
    }
    }
    // Whichever way, the view stayed where it was.
    EXPECT_FALSE(f.Scrollback()->Live());
    EXPECT_EQ(f.Scrollback()->TopRow(), index.Sheet(1).Row);
}

INSTANTIATE_TEST_SUITE_P(Ways, TheSheetInView,
                         ::testing::Values(TSheetWayRow{"copy", TSheetWay::Copy},
                                           TSheetWayRow{"sheet_png", TSheetWay::SheetPng},
                                           TSheetWayRow{"sheet_text", TSheetWay::SheetText},
                                           TSheetWayRow{"sheet_raw", TSheetWay::SheetRaw},
                                           TSheetWayRow{"print", TSheetWay::Print}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The sheet's bytes as saved replay to the sheet's picture as saved, and the
// window's journal gives lumetra-render --journal the same picture and bytes.
TEST_F(PaperExportTest, TheSavedSheetsBytesAndTheJournalReplayToTheSavedSheet) {
    TPrinterForm& f = Open();
    Feed(Stream(Text(0, 3)));
    f.PrinterPaperDblClick();
    Feed(Stream(Text(10, 70)));
    ASSERT_TRUE(f.Export().Save(TSaveKind::SheetPng, File("sheet.png")));
    ASSERT_TRUE(f.Export().Save(TSaveKind::SheetRaw, File("raw.bin")));
    const QImage sheet = Rgb(QImage(File("sheet.png")));
    ASSERT_FALSE(sheet.isNull());
    ASSERT_EQ(RunProgram(LUMETRA_RENDER_EXE, {"--sheet", File("raw.bin"), File("replayed.png")}),
              0);
    EXPECT_EQ(Rgb(QImage(File("replayed.png"))), sheet);
    const QString journal = File("lumetra-printer.journal");
    form.reset(); // written out
    ASSERT_EQ(
        RunProgram(LUMETRA_RENDER_EXE, {"--sheet", "--journal", journal, File("journal.png")}), 0);
    EXPECT_EQ(Rgb(QImage(File("journal.png"))), sheet);
    ASSERT_EQ(RunProgram(LUMETRA_RENDER_EXE, {"--raw", "--journal", journal, File("journal.bin")}),
              0);
    EXPECT_EQ(ReadBytes(File("journal.bin")), ReadBytes(File("raw.bin")));
}

// What is under a save's name that is not a plain file, and what it is after.
struct TNodeTarget {
    const char* Row;
    // Makes the node at `out`; returns the reader of what arrives, if any.
    std::unique_ptr<test::TNodeReader> (*Make)(const fs::path& out);
    const char* KindAfter;   // what test::NodeKind says of it afterwards
    const char* WrittenFile; // the file that holds the output, if any, in the folder
};

std::unique_ptr<test::TNodeReader> NullDevice(const fs::path& out) {
    // Only root makes devices; an ordinary user's run has a FIFO in its place.
    if (test::MakeNullDevice(out))
        return nullptr;
    EXPECT_NE(::geteuid(), 0u) << "root could not make a device: " << out;
    return std::make_unique<test::TNodeReader>(out, test::TNodeReader::Fifo);
}

const TNodeTarget kNodeTargets[] = {
    {"a_null_device", NullDevice, nullptr, nullptr}, // its kind depends on who runs it
    {"a_fifo_with_a_reader",
     [](const fs::path& out) {
         return std::make_unique<test::TNodeReader>(out, test::TNodeReader::Fifo);
     },
     "fifo", nullptr},
    {"a_link_to_a_file_in_another_folder",
     [](const fs::path& out) -> std::unique_ptr<test::TNodeReader> {
         fs::create_directories(out.parent_path() / "real");
         std::ofstream(out.parent_path() / "real" / "file") << "old";
         fs::create_symlink("real/file", out);
         return nullptr;
     },
     "link", "real/file"},
};

// Every type of the save dialog to a device, a FIFO or a link: the device stays a
// device, the FIFO's reader gets what a file would have, the link stays a link
// to the file that now holds it, and no file is made beside any of them.
class SaveToANode : public PaperExportTest,
                    public ::testing::WithParamInterface<std::tuple<std::size_t, std::size_t>> {};

TEST_P(SaveToANode, LeavesItWhatItIs) {
    const auto [type, node] = GetParam();
    const TNodeTarget& target = kNodeTargets[node];
    TPrinterForm& f = Open();
    Feed(Stream(Text(0, 40)));
    const TSaveKind kind = SaveTypes().at(type).Kind;
    const fs::path reference = dir / "reference" / kTypeRows[type].File;
    fs::create_directories(reference.parent_path());
    ASSERT_TRUE(f.Export().Save(kind, QString::fromStdString(reference.string())));
    const QByteArray want = ReadBytes(QString::fromStdString(reference.string()));
    ASSERT_FALSE(want.isEmpty());

    const fs::path folder = dir / "target";
    fs::create_directories(folder);
    const fs::path out = folder / kTypeRows[type].File;
    std::unique_ptr<test::TNodeReader> reader = target.Make(out);
    const char* kindAfter =
        target.KindAfter ? target.KindAfter : (::geteuid() == 0 ? "null device" : "fifo");
    std::set<std::string> before, after;
    for (const auto& e : fs::directory_iterator(folder))
        before.insert(e.path().filename().string());
    try {
        EXPECT_TRUE(f.Export().Save(kind, QString::fromStdString(out.string())));
    } catch (const std::runtime_error& e) {
        ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(test::NodeKind(out), kindAfter);
    for (const auto& e : fs::directory_iterator(folder))
        after.insert(e.path().filename().string());
    EXPECT_EQ(after, before);
    QByteArray got;
    if (reader)
        got = QByteArray::fromStdString(reader->Received());
    else if (target.WrittenFile)
        got = ReadBytes(QString::fromStdString((folder / target.WrittenFile).string()));
    else
        return; // the null device keeps nothing
    // A PDF differs in its date only.
    if (kind == TSaveKind::HistoryPdf) {
        EXPECT_TRUE(got.startsWith("%PDF") && got.trimmed().endsWith("%%EOF"));
        EXPECT_LT(std::abs(got.size() - want.size()), 200);
    } else {
        EXPECT_TRUE(got == want) << got.size() << " bytes, not " << want.size();
    }
}

INSTANTIATE_TEST_SUITE_P(TypesAndNodes, SaveToANode,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kTypeRows)),
                                            ::testing::Range<std::size_t>(0,
                                                                          std::size(kNodeTargets))),
                         [](const auto& info) {
                             return std::string(kTypeRows[std::get<0>(info.param)].Row) + "_to_" +
                                    kNodeTargets[std::get<1>(info.param)].Row;
                         });

// A FIFO that nothing reads under the name, for any type: the save does not wait
// for a reader but says why it saved nothing, and the window goes on saving.
class SaveToAFifoNothingReads : public PaperExportTest,
                                public ::testing::WithParamInterface<std::size_t> {};

TEST_P(SaveToAFifoNothingReads, IsRefusedAtOnceWithTheReason) {
    const std::size_t type = GetParam();
    TPrinterForm& f = Open();
    Feed(Stream(Text(0, 40)));
    const fs::path folder = dir / "target";
    fs::create_directories(folder);
    const fs::path out = folder / kTypeRows[type].File;
    ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
    std::string error;
    {
        const test::TFifoWatchdog watchdog(out);
        try {
            f.Export().Save(SaveTypes().at(type).Kind, QString::fromStdString(out.string()));
            ADD_FAILURE() << "saved";
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_FALSE(watchdog.Fired()) << "the save waited for a reader";
    }
    EXPECT_EQ(error,
              "Unable to save \"" + out.string() + "\": No program is reading from this FIFO");
    EXPECT_EQ(test::NodeKind(out), "fifo");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1u) << "something was made beside it";

    // The window goes on saving, to a FIFO that something reads as well.
    const fs::path read = dir / "read.txt";
    test::TNodeReader reader(read, test::TNodeReader::Fifo);
    f.Export().Save(TSaveKind::SheetText, QString::fromStdString(read.string()));
    EXPECT_NE(reader.Received().find("LINE 39 = 273"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Types, SaveToAFifoNothingReads,
                         ::testing::Range<std::size_t>(0, std::size(kTypeRows)),
                         [](const auto& info) { return kTypeRows[info.param].Row; });

} // namespace

// Through the dialog a refusal is a message with the reason, and the window
// goes on.
TEST_F(PaperExportTest, TheSaveDialogSaysWhyItSavedNothing) {
    Open();
    Feed(Stream(Text(0, 40)));
    const fs::path out = dir / "fifo.txt";
    ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
    watcher.Messages.clear();
    {
        const test::TFifoWatchdog watchdog(out);
        SaveWith(SaveTypes()[4].Filter, QString::fromStdString(out.string()), false);
        EXPECT_FALSE(watchdog.Fired()) << "the save waited for a reader";
    }
    ASSERT_EQ(watcher.Messages.size(), 1u);
    EXPECT_EQ(watcher.Messages.front(),
              QStringLiteral("Unable to save \"%1\": No program is reading from this FIFO")
                  .arg(QString::fromStdString(out.string())));
    EXPECT_EQ(test::NodeKind(out), "fifo");
    SaveWith(SaveTypes()[4].Filter, File("after.txt"));
    EXPECT_NE(ReadAll(File("after.txt")).indexOf("LINE 39 = 273"), -1);
}

TEST_F(PaperExportTest, AChangedNameThatExistsIsAskedAboutFirst) {
    TPrinterForm& f = Open();
    Feed(Stream(Text(0, 2)));
    { std::ofstream((dir / "keep.png").string()) << "mine"; }
    watcher.Messages.clear();
    // The typed keep.jpg becomes keep.png, which exists: the question is answered
    // (the watcher accepts message boxes with their default, which is No).
    SaveWith(SaveTypes()[1].Filter, File("keep.jpg"));
    EXPECT_EQ(watcher.Messages.size(), 1u);
    EXPECT_EQ(ReadAll(File("keep.png")), "mine");
    EXPECT_FALSE(QFile::exists(File("keep.jpg")));
    (void)f;
}

TEST_F(PaperExportTest, CtrlPPrintsTheSheetWithTheRenderToolsPages) {
    if (RunProgram("pdftoppm", {"-v"}) < 0)
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    TPrinterForm& f = Open();
    const std::string text = Text(0, 70); // two pages; Print was never pressed
    Feed(Stream(text));
    const QString pdf = File("printed.pdf");
    QPrinter& printer = f.Printer();
    printer.setResolution(600);
    printer.setPageSize(QPageSize(QPageSize::A4));
    bool asked = false;
    watcher.OnDialog = [&](QWidget* w) {
        auto* dialog = qobject_cast<QPrintDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        asked = true;
        auto* printers = dialog->findChild<QComboBox*>("printers");
        ASSERT_NE(printers, nullptr);
        printers->setCurrentIndex(printers->findText("Print to File (PDF)"));
        dialog->findChild<QLineEdit*>("filename")->setText(pdf);
        static_cast<QDialog*>(dialog)->accept();
    };
    QTest::keyClick(f.PrinterPaper, Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(asked);
    EXPECT_FALSE(f.Printing());
    ASSERT_TRUE(QFile::exists(pdf));
    const QString in = WriteStream("sheet.bin", Stream(text));
    ASSERT_EQ(
        RunProgram(LUMETRA_RENDER_EXE, {"--pdf", File("reference.pdf"), in, File("paper.png")}), 0);
    const std::vector<QImage> got = test::PdfPages(pdf, 100);
    const std::vector<QImage> want = test::PdfPages(File("reference.pdf"), 100);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "page " << i + 1;
    EXPECT_EQ(PdfText(pdf).toStdString(), text);

    // While Print is down, Ctrl+P does not mix into that document.
    f.PrintButton->setChecked(true);
    f.PrintButtonClick();
    ASSERT_TRUE(f.Printing());
    asked = false;
    QTest::keyClick(f.PrinterPaper, Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(f.StatusBar->currentMessage().contains("release it first"));
    f.AbortPrinting();
}

TEST_F(PaperExportTest, ACancelledExportLeavesNoFileAndTheWindowWorks) {
    TPrinterForm& f = Open();
    // Long enough that the PDF takes well over half a second (at about 50,000
    // lines a second).
    Feed(Stream(Text(0, 600000)));
    bool cancelled = false;
    watcher.OnDialog = [&](QWidget* w) {
        auto* progress = qobject_cast<QProgressDialog*>(w);
        ASSERT_NE(progress, nullptr);
        cancelled = true;
        progress->cancel();
    };
    SaveWith(SaveTypes()[3].Filter, File("long.pdf"));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(QFile::exists(File("long.pdf")));
    EXPECT_EQ(QDir(File("")).entryList({"long.pdf*"}, QDir::Files), QStringList());
    EXPECT_TRUE(f.StatusBar->currentMessage().contains("Cancelled"));
    f.ProcessByte(0x2B); // still printing
}

// Cancel during a text or raw save of the history (pressed while its first piece
// is written; the rest is still to come) writes nothing under the name: what was
// there stays, and nothing is left beside it.
TEST_F(PaperExportTest, ACancelledTextOrRawSaveLeavesWhatWasUnderTheName) {
    TPrinterForm& f = Open();
    Feed(Stream(Text(0, 20000))); // several pieces of the journal's bytes
    for (const TSaveKind kind : {TSaveKind::HistoryText, TSaveKind::HistoryRaw}) {
        SCOPED_TRACE(kind == TSaveKind::HistoryText ? "text" : "raw");
        const QString target = File("cancelled.txt");
        std::ofstream(target.toStdString()) << "mine";
        f.Export().StartSave(kind, target);
        ASSERT_TRUE(f.Export().Saving());
        // Cancel is clicked as soon as the first piece has been written: the
        // save's progress moves only after a write.
        auto* progress = f.findChild<QProgressDialog*>();
        ASSERT_NE(progress, nullptr);
        auto* bar = progress->findChild<QProgressBar*>();
        auto* cancel = progress->findChild<QPushButton*>();
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(cancel, nullptr);
        bool cancelled = false;
        QObject::connect(bar, &QProgressBar::valueChanged, progress, [&](int value) {
            if (value > bar->minimum() && value < bar->maximum() && !cancelled) {
                cancelled = true;
                cancel->click();
            }
        });
        ASSERT_TRUE(PumpUntil([&] { return !f.Export().Saving(); }));
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(ReadAll(target), "mine");
        EXPECT_EQ(QDir(File("")).entryList({"*cancelled*"}, QDir::Files | QDir::Hidden),
                  QStringList{"cancelled.txt"});
    }
}

TEST_F(PaperExportTest, WithoutAHistoryTheViewIsAllThereIs) {
    std::ofstream(settings) << "[Interface]\nPort=/dev/lumetra-none\n[History]\nLimit=0\n";
    TPrinterForm& f = Open();
    ASSERT_EQ(f.Scrollback(), nullptr);
    Feed(Stream(Text(0, 30)));
    QTest::keyClick(f.PrinterPaper, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Rgb(QApplication::clipboard()->image()), OnScreen(f));
    EXPECT_TRUE(f.StatusBar->currentMessage().contains("no text without a history"))
        << f.StatusBar->currentMessage().toStdString();
    // The sheet's picture is the paper; a PDF of the history is refused with a reason.
    EXPECT_EQ(Rgb(f.Export().SheetImage()), OnScreen(f));
    try {
        f.Export().Save(TSaveKind::HistoryPdf, File("none.pdf"));
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Limit=0"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFile::exists(File("none.pdf")));
    bool asked = false;
    watcher.OnDialog = [&](QWidget* w) {
        asked = true;
        static_cast<QDialog*>(w)->reject();
    };
    QTest::keyClick(f.PrinterPaper, Qt::Key_P, Qt::ControlModifier); // no dialog, a notice
    EXPECT_FALSE(asked);
    EXPECT_TRUE(f.StatusBar->currentMessage().startsWith("Nothing to print"))
        << f.StatusBar->currentMessage().toStdString();
}

// Ctrl+Shift+C copies the sheet the view shows: an earlier one while scrolled
// back to it, the current one while live; a blank one is nothing to copy, and the
// clipboard keeps what it had.
// A history that has nothing printed yet is no PDF but the reason, and what was
// under the name stays.
TEST_F(PaperExportTest, AHistoryWithNothingPrintedIsNoPdfButTheReason) {
    TPrinterForm& f = Open();
    const QString target = File("empty.pdf");
    std::ofstream(target.toStdString()) << "mine";
    try {
        f.Export().Save(TSaveKind::HistoryPdf, target);
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nothing has been printed yet"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(ReadAll(target), "mine");
    EXPECT_EQ(QDir(File("")).entryList({"*empty.pdf*"}, QDir::Files | QDir::Hidden),
              QStringList{"empty.pdf"});
}

// The selection's types without a selection are refused with the reason, and
// nothing is written.
TEST_F(PaperExportTest, TheSelectionsTypesWithoutASelectionSayWhy) {
    TPrinterForm& f = Open();
    Feed(Stream(Text(0, 30)));
    for (const TSaveKind kind : {TSaveKind::SelectionPng, TSaveKind::SelectionPdf,
                                 TSaveKind::SelectionText, TSaveKind::SelectionRaw}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const QString target = File("selection.out");
        try {
            f.Export().Save(kind, target);
            ADD_FAILURE() << "saved";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("no lines are selected"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(QDir(File("")).entryList({"*selection*"}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
}

TEST_F(PaperExportTest, CtrlShiftCCopiesTheSheetInViewAndNothingWhenItIsBlank) {
    TPrinterForm& f = Open();
    const std::string earlier = Text(0, 40), current = Text(100, 30);
    Feed(Stream(earlier));
    f.PrinterPaperDblClick(); // the current sheet starts
    Feed(Stream(current));
    QClipboard& clipboard = *QApplication::clipboard();
    const auto copySheet = [&] {
        QTest::keyClick(f.PrinterPaper, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    };
    const struct {
        const char* Name;
        Qt::Key Key;
        const std::string& Text;
        int Lines;
    } views[] = {{"scrolled back to the earlier sheet", Qt::Key_Home, earlier, 40},
                 {"live", Qt::Key_End, current, 30}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.Name);
        QTest::keyClick(&f, view.Key);
        copySheet();
        EXPECT_EQ(clipboard.text().toStdString(), view.Text);
        EXPECT_EQ(f.StatusBar->currentMessage(), QStringLiteral("Copied %1 lines").arg(view.Lines));
        // The picture is that sheet's, as lumetra-render draws it from its bytes.
        const QString in = WriteStream("sheet.bin", Stream(view.Text));
        ASSERT_EQ(RunProgram(LUMETRA_RENDER_EXE, {"--sheet", in, File("sheet.png")}), 0);
        EXPECT_EQ(Rgb(clipboard.image()), Rgb(QImage(File("sheet.png"))));
    }

    // After a clear there is nothing to copy, of the sheet or of the view.
    f.PrinterPaperDblClick();
    const struct {
        const char* Name;
        Qt::KeyboardModifiers Modifiers;
        QString Notice;
    } blanks[] = {{"the sheet", Qt::ControlModifier | Qt::ShiftModifier,
                   "Nothing to copy: the sheet is blank"},
                  {"the view", Qt::ControlModifier, "Nothing to copy: the view is blank"}};
    for (const auto& blank : blanks) {
        SCOPED_TRACE(blank.Name);
        clipboard.setText(QStringLiteral("the user's own"));
        QTest::keyClick(f.PrinterPaper, Qt::Key_C, blank.Modifiers);
        EXPECT_EQ(f.StatusBar->currentMessage(), blank.Notice);
        EXPECT_EQ(clipboard.text(), QStringLiteral("the user's own"));
        EXPECT_TRUE(clipboard.image().isNull());
    }
}

// Qt's PDF writer does not report a failed write: a PDF cut short (a full disk, a
// file too large), at a page break or at its end, is an error that says why, and
// nothing is left under the name.
TEST_F(PaperExportTest, APdfCutShortIsAnErrorAndLeavesNothingUnderTheName) {
    TPrinterForm& f = Open();
    const struct {
        const char* Name;
        int Lines;
        rlim_t Limit;
    } cases[] = {{"one page", 20, 1024}, {"many pages", 3000, 32 * 1024}}; // the whole history
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Feed(Stream(Text(0, c.Lines)));
        f.Scrollback()->History().Journal()->Flush();
        const QString target = File("short.pdf");
        std::string error;
        {
            const test::TFileSizeLimit limit(c.Limit);
            try {
                f.Export().Save(TSaveKind::HistoryPdf, target);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        }
        EXPECT_NE(error.find("File too large"), std::string::npos) << error;
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(QDir(File("")).entryList({"*short.pdf*"}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
}

// A sheet taller than one picture may be is refused as a picture, on the clipboard
// and in the save dialog, with the reason and the way out; its text still saves,
// and nothing is left under the picture's name nor taken from the clipboard.
TEST_F(PaperExportTest, ASheetTooTallForOnePictureIsRefusedWithTheReason) {
    TPrinterForm& f = Open();
    const std::string text = Text(0, 11000); // 24 rows a line: over the limit
    Feed(Stream(text));
    const THistoryIndex& index = f.Scrollback()->History().Index();
    const std::int64_t rows = index.Sheet(index.SheetCount() - 1).Rows();
    ASSERT_GT(rows, TPaperExport::kTallestImage);
    const std::string says = "The sheet is too tall for one picture (" + std::to_string(rows) +
                             " rows, at most " + std::to_string(TPaperExport::kTallestImage) +
                             "): save it as PDF or text instead.";

    // The window's other boxes (its port is not there) are not counted.
    const auto told = [&] {
        return std::count(watcher.Messages.begin(), watcher.Messages.end(),
                          QString::fromStdString(says));
    };
    SaveWith(SaveTypes()[2].Filter, File("tall.png"));
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(QDir(File("")).entryList({"tall*"}, QDir::Files), QStringList());

    QApplication::clipboard()->setText("mine");
    QTest::keyClick(f.PrinterPaper, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(told(), 2);
    EXPECT_EQ(QApplication::clipboard()->text(), "mine");

    SaveWith(SaveTypes()[4].Filter, File("tall.txt"));
    EXPECT_EQ(told(), 2);
    EXPECT_EQ(ReadAll(File("tall.txt")).toStdString(), text);
}
