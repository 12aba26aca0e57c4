// Scrollback in the real window (offscreen): keys and wheel over the paper, the
// status line, clear and save while scrolled back, the journal across restarts,
// a second instance, and "[History] Limit=0".
#include "app/history/Scrollback.h"
#include "app/window/PrinterUnit.h"
#include "journal/HistoryIndex.h"
#include "journal/HistoryRender.h"
#include "journal/JournalFormat.h"
#include "qtimage/PaperImage.h"
#include "support/PaperRows.h"
#include "support/QtHelpers.h"
#include "support/SaveDialogFill.h"

#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>

using namespace lumetra;
using lumetra::test::PumpUntil;
using lumetra::test::TModalWatcher;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Lines(int from, int count) {
    std::vector<std::uint8_t> s;
    for (int i = from; i < from + count; ++i) {
        s.insert(s.end(), {27, 0xF7});
        for (char c : "LINE " + std::to_string(i))
            s.push_back(static_cast<std::uint8_t>(c));
        s.push_back(10);
    }
    return s;
}

// What the view shows once the frame that is due has come.
QImage OnScreen(TPrinterForm& form) {
    form.PrinterPaper->CatchUp();
    return lumetra::test::OwnPixels(*form.PrinterPaper);
}

QImage Image(const std::vector<TPixel>& rows) {
    return RowsToImage(rows.data(), kPaperHeight).convertToFormat(QImage::Format_RGB32);
}

class HistoryWindowTest : public ::testing::Test {
  protected:
    HistoryWindowTest() {
        // The tests' environment points the temporary folder into the build tree.
        // One folder per process: the desktop run of these tests may run beside them.
        dir =
            fs::temp_directory_path() /
            ("lumetra-history-window-tests-" + std::to_string(QCoreApplication::applicationPid())) /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        settings = dir / "lumetra-printer.ini";
        Settings("");
    }
    ~HistoryWindowTest() override {
        second.reset();
        form.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        fs::remove(dir.parent_path(), ignored); // once it is empty
    }
    void Settings(const std::string& extra) {
        std::ofstream(settings) << "[Interface]\nPort=/dev/lumetra-none\n" << extra;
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
    // What the history holds at rows [top, top + 529), drawn from the journal.
    std::vector<TPixel> Expected(std::int64_t top) {
        std::vector<TPixel> rows(static_cast<std::size_t>(kPaperWidth) * kPaperHeight);
        form->Scrollback()->History().Render(top, kPaperHeight, rows.data());
        return rows;
    }
    // The position in full (the label shows what fits of it).
    QString StatusText() { return form->HistoryStatus->toolTip(); }

    TModalWatcher watcher;
    fs::path dir, settings;
    std::unique_ptr<TPrinterForm> form, second;
};

TEST_F(HistoryWindowTest, KeysAndWheelMoveThroughTheHistoryAndEndGoesBackToLive) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 100));
    TScrollback& s = *f.Scrollback();
    const QImage live = OnScreen(f);
    const std::int64_t bottom = s.History().Rows() - kPaperHeight;
    const std::int64_t liveEdge = bottom / 24 * 24; // the top of the live paper's cut top line
    ASSERT_TRUE(s.Live());
    EXPECT_FALSE(f.HistoryStatus->isVisible());

    const struct {
        const char* Name;
        std::function<void()> Act;
        std::int64_t Top; // -1: live
    } steps[] = {
        // Lines are 24 rows from the top: every move ends with a whole line at the
        // top edge. A page is 21 lines, and from the live paper (whose top line is
        // cut) the first edge no more than a page up.
        {"Up", [&] { QTest::keyClick(&f, Qt::Key_Up); }, liveEdge},
        {"Up", [&] { QTest::keyClick(&f, Qt::Key_Up); }, liveEdge - 24},
        {"Page Up", [&] { QTest::keyClick(&f, Qt::Key_PageUp); }, liveEdge - 24 - 504},
        {"wheel back",
         [&] {
             QWheelEvent e(QPointF(100, 100), f.PrinterPaper->mapToGlobal(QPointF(100, 100)), {},
                           QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(f.PrinterPaper, &e);
         },
         liveEdge - 24 - 504 - 72},
        {"Home", [&] { QTest::keyClick(&f, Qt::Key_Home); }, 0},
        {"Up at the top", [&] { QTest::keyClick(&f, Qt::Key_Up); }, 0},
        {"Down", [&] { QTest::keyClick(&f, Qt::Key_Down); }, 24},
        {"Page Down", [&] { QTest::keyClick(&f, Qt::Key_PageDown); }, 24 + 504},
        {"End", [&] { QTest::keyClick(&f, Qt::Key_End); }, -1},
        {"Page Up", [&] { QTest::keyClick(&f, Qt::Key_PageUp); }, (bottom - 505 + 23) / 24 * 24},
        {"wheel forward past the end",
         [&] {
             QWheelEvent e(QPointF(100, 100), f.PrinterPaper->mapToGlobal(QPointF(100, 100)), {},
                           QPoint(0, -1200), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                           false);
             QApplication::sendEvent(f.PrinterPaper, &e);
         },
         -1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Act();
        if (step.Top < 0) {
            EXPECT_TRUE(s.Live());
            EXPECT_FALSE(f.HistoryStatus->isVisible());
            EXPECT_EQ(OnScreen(f), live);
            continue;
        }
        ASSERT_FALSE(s.Live());
        EXPECT_EQ(s.TopRow(), step.Top);
        EXPECT_EQ(OnScreen(f), Image(Expected(step.Top)));
        EXPECT_TRUE(f.HistoryStatus->isVisible());
        EXPECT_TRUE(StatusText().startsWith("History: line ")) << StatusText().toStdString();
        EXPECT_TRUE(StatusText().contains(" of 100 \u00b7 sheet 1 of 1, "))
            << StatusText().toStdString();
        EXPECT_TRUE(StatusText().endsWith(" \u00b7 End: back to live"))
            << StatusText().toStdString();
    }
    // At the top the view's bottom edge is that of the 22nd line.
    QTest::keyClick(&f, Qt::Key_Home);
    EXPECT_TRUE(StatusText().startsWith("History: line 22 of 100 \u00b7 sheet 1 of 1, "))
        << StatusText().toStdString();
}

// With Shift or Ctrl held a scroll key is not one: the view stays where it is.
// The keypad's keys (Num Lock off) scroll as the others do.
TEST_F(HistoryWindowTest, ScrollKeysWithShiftOrCtrlLeaveTheViewAndKeypadOnesScroll) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 100));
    TScrollback& s = *f.Scrollback();
    QTest::keyClick(&f, Qt::Key_PageUp); // away from both ends
    ASSERT_FALSE(s.Live());
    const std::int64_t top = s.TopRow();
    ASSERT_GT(top, kPaperHeight);
    const QImage view = OnScreen(f);
    for (const Qt::KeyboardModifiers held :
         {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
          Qt::ShiftModifier | Qt::ControlModifier}) {
        for (const Qt::Key key : {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Down,
                                  Qt::Key_Home, Qt::Key_End}) {
            SCOPED_TRACE(QKeySequence(QKeyCombination(held, key)).toString().toStdString());
            QTest::keyClick(&f, key, held);
            EXPECT_FALSE(s.Live());
            EXPECT_EQ(s.TopRow(), top);
        }
    }
    EXPECT_EQ(OnScreen(f), view);

    QTest::keyClick(&f, Qt::Key_Up, Qt::KeypadModifier);
    EXPECT_EQ(s.TopRow(), top - 24);
    QTest::keyClick(&f, Qt::Key_PageDown, Qt::KeypadModifier); // 21 whole lines
    EXPECT_EQ(s.TopRow(), top - 24 + 504);
    QTest::keyClick(&f, Qt::Key_Home, Qt::KeypadModifier);
    EXPECT_EQ(s.TopRow(), 0);
    QTest::keyClick(&f, Qt::Key_End, Qt::KeypadModifier);
    EXPECT_TRUE(s.Live());
}

TEST_F(HistoryWindowTest, WhileScrolledBackTheViewStaysAndBytesStillCome) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 1200));
    TScrollback& s = *f.Scrollback();
    QTest::keyClick(&f, Qt::Key_PageUp);
    QTest::keyClick(&f, Qt::Key_PageUp);
    const std::int64_t top = s.TopRow();
    const QImage before = OnScreen(f);
    Feed(Lines(1200, 50));
    // The status follows without anyone asking the history.
    ASSERT_TRUE(PumpUntil([&] { return StatusText().contains("of 1,250"); }))
        << StatusText().toStdString();
    EXPECT_EQ(s.TopRow(), top);
    EXPECT_EQ(OnScreen(f), before);
    // The live paper went on all the same.
    EXPECT_EQ(f.Stream().State().LineDots, 8);
    QTest::keyClick(&f, Qt::Key_End);
    EXPECT_EQ(OnScreen(f), Image(Expected(s.History().Rows() - kPaperHeight)));
}

// Scrolled back, the view stays on the same printed lines when the earlier
// sessions come in above it (read after the window is up) and when the oldest
// lines go past the limit below: the same picture, at the row it moved to.
TEST_F(HistoryWindowTest, TheScrolledBackViewKeepsItsPlaceWhileEarlierSessionsLoad) {
    Open();
    Feed(Lines(0, 2000));
    form.reset();

    // The loader holds the earlier session back until the view is scrolled back
    // (the window's start-up serves its events: the port's message box).
    struct TGate {
        std::mutex Mutex;
        std::condition_variable Opened;
        bool Open = false;
    };
    const auto gate = std::make_shared<TGate>();
    THistory::BeforeHandingOver = [gate] {
        std::unique_lock lock(gate->Mutex);
        gate->Opened.wait(lock, [&] { return gate->Open; });
    };
    const auto open = [gate] {
        THistory::BeforeHandingOver = nullptr;
        std::lock_guard lock(gate->Mutex);
        gate->Open = true;
        gate->Opened.notify_all();
    };
    const auto openAtTheEnd = qScopeGuard(open); // before the window's teardown waits for it
    TPrinterForm& f = Open();
    TScrollback& s = *f.Scrollback();
    Feed(Lines(5000, 300));
    ASSERT_EQ(s.History().Index().SheetCount(), 1u);
    QTest::keyClick(&f, Qt::Key_PageUp);
    QTest::keyClick(&f, Qt::Key_PageUp);
    const std::int64_t top = s.TopRow();
    const QImage view = OnScreen(f);
    // Let go, the loader rings, and the scrollback takes the earlier session in
    // and moves the view.
    open();
    ASSERT_TRUE(PumpUntil([&] { return s.History().Index().SheetCount() == 2; }));
    const THistoryIndex& index = s.History().Index();
    EXPECT_EQ(s.TopRow(), top + index.Sheet(1).Row);
    EXPECT_EQ(OnScreen(f), view);
    EXPECT_EQ(OnScreen(f), Image(Expected(s.TopRow())));
}

TEST_F(HistoryWindowTest, TheScrolledBackViewKeepsItsPlaceWhileTheOldestLinesGo) {
    Settings("[History]\nLimit=1\n");
    TPrinterForm& f = Open();
    TScrollback& s = *f.Scrollback();
    Feed(Lines(0, 50000)); // under 1 MB
    s.History().Journal()->Flush();
    s.Poll();
    const std::size_t lines = s.History().Index().LineCount();
    ASSERT_EQ(lines, 50001u); // the sheet's start and every line: nothing gone yet
    QTest::keyClick(&f, Qt::Key_PageUp);
    QTest::keyClick(&f, Qt::Key_PageUp);
    const std::int64_t top = s.TopRow();
    const std::int64_t fromBottom = s.History().Rows() - top;
    const QImage view = OnScreen(f);

    Feed(Lines(50000, 60000)); // well past the limit: the oldest segments go
    s.History().Journal()->Flush();
    ASSERT_TRUE(PumpUntil([&] {
        s.Poll();
        return s.History().Index().LineCount() < lines + 60000;
    }));
    EXPECT_FALSE(s.Live());
    EXPECT_LT(s.TopRow(), top);
    // Below the view came 60,000 lines; above it some went.
    EXPECT_EQ(s.History().Rows() - s.TopRow(), fromBottom + 60000 * 24);
    EXPECT_EQ(OnScreen(f), view);
    EXPECT_EQ(OnScreen(f), Image(Expected(s.TopRow())));
}

TEST_F(HistoryWindowTest, DoubleClickClearsTheLivePaperAndGoesBackToIt) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 60));
    QTest::keyClick(&f, Qt::Key_PageUp);
    ASSERT_FALSE(f.Scrollback()->Live());
    QTest::mouseDClick(f.PrinterPaper, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(f.Scrollback()->Live());
    const auto paper = lumetra::test::Linear(f.Paper());
    EXPECT_TRUE(std::all_of(paper.begin(), paper.end(), [](TPixel p) { return p == kWhite; }));
    // The cleared sheet is above a tear in the history.
    EXPECT_EQ(f.Scrollback()->History().Index().SheetCount(), 2u);
}

TEST_F(HistoryWindowTest, SaveDialogOnRightClickSavesWhatTheViewShows) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 300));
    QTest::keyClick(&f, Qt::Key_Home);
    const QImage shown = OnScreen(f);
    // As the dialog gives it: with "/" on Windows too.
    const QString target =
        QDir::fromNativeSeparators(QString::fromStdString((dir / "old.png").string()));
    // The filter picks the type.
    ASSERT_TRUE(test::SaveThroughDialog(
        watcher, f.Export(),
        [&] { QTest::mouseClick(f.PrinterPaper, Qt::RightButton, {}, QPoint(5, 5)); },
        {"PNG Image (*.png)", target}));
    ASSERT_EQ(f.FImageFileName, target);
    EXPECT_EQ(QImage(target).convertToFormat(QImage::Format_RGB32), shown);
    EXPECT_NE(shown, Image(lumetra::test::Linear(f.Paper())));
}

// The window's paper against a replay of its journal, with Adv and clears mixed
// into a random stream; then a restart finds it all above white paper.
TEST_F(HistoryWindowTest, TheJournalReplaysToTheWindowsPaperAndOutlivesARestart) {
    TPrinterForm& f = Open();
    std::mt19937 rng(11);
    std::vector<std::vector<TPixel>> sheets; // the paper at each clear, and at the end
    for (int i = 0; i < 30000; ++i) {
        const int p = static_cast<int>(rng() % 1000);
        if (p < 15)
            f.AdvanceButtonClick();
        else if (p < 17) {
            sheets.push_back(lumetra::test::Linear(f.Paper()));
            f.PrinterPaperDblClick();
        } else if (p < 150) {
            f.ProcessByte(27);
            f.ProcessByte(static_cast<std::uint8_t>(0xF0 + rng() % 8));
        } else if (p < 250)
            f.ProcessByte(10);
        else
            f.ProcessByte(static_cast<std::uint8_t>(rng()));
    }
    sheets.push_back(lumetra::test::Linear(f.Paper()));
    const auto sheetCount = f.Scrollback()->History().Index().SheetCount();
    ASSERT_EQ(sheetCount, sheets.size());
    form->close();
    form.reset();

    // A reader of the folder alone: each sheet ends in what the window showed.
    {
        TJournalFiles files(dir / "lumetra-printer.journal");
        const THistoryIndex index = THistoryIndex::Build(files, files.Begin());
        ASSERT_EQ(index.SheetCount(), sheets.size());
        const TGlyphSheet glyphs;
        std::vector<TPixel> rows(static_cast<std::size_t>(kPaperWidth) * kPaperHeight);
        for (std::size_t k = 0; k < index.SheetCount(); ++k) {
            const THistorySheet& s = index.Sheet(k);
            RenderHistoryRows(index, files, glyphs, s.Row + s.Rows() - kPaperHeight, kPaperHeight,
                              rows.data());
            EXPECT_EQ(rows, sheets[k]) << "sheet " << k;
        }
    }

    TPrinterForm& again = Open();
    const auto paper = lumetra::test::Linear(again.Paper());
    EXPECT_TRUE(std::all_of(paper.begin(), paper.end(), [](TPixel p) { return p == kWhite; }));
    THistory& history = again.Scrollback()->History();
    ASSERT_TRUE(PumpUntil([&] { return history.Index().SheetCount() == sheets.size() + 1; }));
    EXPECT_TRUE(history.Index().Sheet(sheets.size()).StartsSession);
    const THistorySheet& last = history.Index().Sheet(sheets.size() - 1);
    EXPECT_EQ(Expected(last.Row + last.Rows() - kPaperHeight), sheets.back());
    QTest::keyClick(&again, Qt::Key_Up);
    EXPECT_FALSE(again.Scrollback()->Live());
}

// What a user does: send 100,000 lines, scroll back to the first, save it, quit,
// start again, and scroll back to it once more.
TEST_F(HistoryWindowTest, SaveDialogAfterAHundredThousandLinesThenAQuitAndTheyAreStillThere) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 100000));
    QTest::keyClick(&f, Qt::Key_Home);
    EXPECT_TRUE(StatusText().startsWith("History: line 22 of 100,000 \u00b7 sheet 1 of "))
        << StatusText().toStdString();
    const QImage first = OnScreen(f);
    const QString target = QString::fromStdString((dir / "first.bmp").string());
    ASSERT_TRUE(test::SaveThroughDialog(
        watcher, f.Export(),
        [&] { QTest::mouseClick(f.PrinterPaper, Qt::RightButton, {}, QPoint(5, 5)); },
        {{}, target}));
    EXPECT_EQ(QImage(target).convertToFormat(QImage::Format_RGB32), first);
    form->close();
    form.reset();

    TPrinterForm& again = Open();
    ASSERT_TRUE(PumpUntil([&] { return again.Scrollback()->History().Index().SheetCount() == 2; }));
    QTest::keyClick(&again, Qt::Key_Home);
    EXPECT_TRUE(StatusText().startsWith("History: line 22 of 100,000 \u00b7 sheet 1 of "))
        << StatusText().toStdString();
    EXPECT_EQ(OnScreen(again), first);
}

// Past "[History] Limit=" the oldest lines go, from the files and from the view.
TEST_F(HistoryWindowTest, PastTheLimitTheOldestLinesGo) {
    Settings("[History]\nLimit=1\n");
    TPrinterForm& f = Open();
    Feed(Lines(0, 150000)); // about 2.3 MB
    f.Scrollback()->History().Journal()->Flush();
    std::uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(dir / "lumetra-printer.journal"))
        if (e.path().extension() == ".lj")
            total += e.file_size();
    EXPECT_LE(total, 1u << 20);
    ASSERT_TRUE(PumpUntil([&] { return f.Scrollback()->History().Index().LineCount() < 150000; }));
    QTest::keyClick(&f, Qt::Key_Home);
    const QString status = StatusText();
    // The oldest sheet now begins with the text printed after the first move that
    // is kept, one line band above that move: 21 more lines fill the view.
    EXPECT_TRUE(status.startsWith("History: line 21 of ")) << status.toStdString();
    EXPECT_FALSE(status.contains("150,000")) << status.toStdString();
    EXPECT_EQ(OnScreen(f), Image(Expected(0)));
    EXPECT_NE(OnScreen(f), Image(std::vector<TPixel>(kPaperWidth * kPaperHeight, kWhite)));
}

TEST_F(HistoryWindowTest, ASecondWindowOnTheSameFolderPrintsWithoutAJournalAndSaysSo) {
    Open();
    second = std::make_unique<TPrinterForm>(settings);
    second->show();
    ASSERT_TRUE(PumpUntil(
        [&] { return second->StatusBar->currentMessage().contains("another instance"); }));
    EXPECT_FALSE(second->Scrollback()->History().Recording());
    second->ProcessByte('+');
    EXPECT_EQ(second->Stream().State().ColumnX, 17);
    Feed(Lines(0, 3));
    EXPECT_TRUE(form->Scrollback()->History().Recording());
}

// A journal that cannot be written (here the folder's last segment ends where no
// new one may start) shows one notice and printing goes on.
TEST_F(HistoryWindowTest, AFailedJournalWriteIsOneNoticeAndPrintingGoesOn) {
    const fs::path journal = dir / "lumetra-printer.journal";
    fs::create_directories(journal);
    std::vector<std::uint8_t> advance(kBlockHeaderSize);
    SealBlock(advance.data(), TRecordKind::Advance, 0);
    std::ofstream(journal / SegmentFileName(kSegmentBaseLimit - 1), std::ios::binary)
        .write(reinterpret_cast<const char*>(advance.data()),
               static_cast<std::streamsize>(advance.size()));
    TPrinterForm& f = Open();
    Feed(Lines(0, 50));
    ASSERT_TRUE(PumpUntil([&] {
        return f.StatusBar->currentMessage().startsWith("History stopped: cannot write ");
    })) << f.StatusBar->currentMessage().toStdString();
    EXPECT_FALSE(f.Scrollback()->History().Recording());
    EXPECT_TRUE(watcher.Messages.size() <= 1); // the port's message at most: no error box
    f.StatusBar->clearMessage();
    Feed(Lines(50, 50));
    test::PumpFor(300);
    EXPECT_TRUE(f.StatusBar->currentMessage().isEmpty()) << "a second notice";
    EXPECT_EQ(f.Stream().State().LineDots, 8);
    EXPECT_EQ(f.BytesProcessed(), Lines(0, 100).size());
}

TEST_F(HistoryWindowTest, LimitZeroKeepsNoJournalAndTheKeysDoNothing) {
    Settings("[History]\nLimit=0\n");
    TPrinterForm& f = Open();
    EXPECT_EQ(f.Scrollback(), nullptr);
    Feed(Lines(0, 100));
    const QImage live = OnScreen(f);
    QTest::keyClick(&f, Qt::Key_PageUp);
    QTest::keyClick(&f, Qt::Key_Home);
    EXPECT_EQ(OnScreen(f), live);
    form.reset();
    EXPECT_FALSE(fs::exists(dir / "lumetra-printer.journal"));
}

} // namespace
