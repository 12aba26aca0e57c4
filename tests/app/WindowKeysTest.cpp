// The window by keyboard (offscreen, and on a real desktop through on_desktop,
// where the window manager gives the focus and the popups are windows): every
// command is a named action with a key, in the context menu and the keys list;
// Escape closes only what is open; after a port is chosen the arrows move
// through the history and never switch the port; Tab goes round the paper, the
// port list, Print and Adv; the new keys do what their controls do; and the key
// tables of README.md and the manual page are those of the window's actions.
#include "KeyDocs.h"
#include "app/history/FindBar.h"
#include "app/history/GoToBar.h"
#include "app/history/Scrollback.h"
#include "app/window/KeyHelp.h"
#include "app/window/PrinterUnit.h"
#include "app/window/WindowActions.h"
#include "engine/TextCodec.h"
#include "support/Pty.h"
#include "support/QtHelpers.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace lumetra;
using lumetra::test::kWindowEventLimitMs;
using lumetra::test::PumpUntil;
using lumetra::test::TModalWatcher;
using lumetra::test::TPty;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Lines(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i)
        text += "LINE " + std::to_string(i) + "\n";
    return EncodeText(text, 8, false).value_or(std::vector<std::uint8_t>{});
}

// (Public: the tables' cases drive it.)
class WindowKeysTest : public ::testing::Test {
  public:
    WindowKeysTest() {
        dir = fs::temp_directory_path() /
              ("lumetra-keys-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        settings = dir / "lumetra-printer.ini";
        // COM1 and COM2 are ptys; the other COMn are missing.
        dev = dir / "dev";
        fs::create_directories(dev);
        fs::create_symlink(first.SlavePath(), dev / "ttyS0");
        fs::create_symlink(second.SlavePath(), dev / "ttyS1");
    }
    ~WindowKeysTest() override {
        form.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The window on COM1 (whatever the last one saved), active, with 100 lines in
    // a history of its own.
    TPrinterForm& Open() {
        std::ofstream(settings) << "[Interface]\nPort=COM1\n";
        fs::remove_all(dir / "lumetra-printer.journal");
        form = std::make_unique<TPrinterForm>(settings, dev.string());
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get(), kWindowEventLimitMs));
        for (auto b : Lines(0, 100))
            form->ProcessByte(b);
        return *form;
    }
    // Where a key the user presses goes: into the open popup, else to the widget
    // with the focus in the active window. When no window is active once a popup
    // or a dialog has gone (the offscreen platform gives the activation back to
    // none), the window is made active first, as the window manager does.
    QWidget* KeyTarget() {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup->focusWidget() ? popup->focusWidget() : popup;
        QWidget* active = QApplication::activeWindow();
        if (!active || !active->isVisible()) {
            // The dialog that blocks the window, else the window.
            QWidget* window =
                QApplication::activeModalWidget() ? QApplication::activeModalWidget() : form.get();
            window->activateWindow();
            PumpUntil([&] { return QApplication::activeWindow() == window; }, kWindowEventLimitMs);
            active = QApplication::activeWindow();
        }
        if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == active)
            return focus;
        return active;
    }
    void Type(int key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* target = KeyTarget();
        ASSERT_NE(target, nullptr) << "no window has the keys";
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
    void Type(const QKeySequence& key) {
        const QKeyCombination k = key[0];
        Type(k.key(), k.keyboardModifiers());
    }
    QAction* Action(const char* name) const { return form->findChild<QAction*>(name); }
    QAbstractItemView& PortView() const { return *form->InterfacePortComboBox->view(); }
    bool PortListOpen() const { return PortView().isVisible(); }
    QMenu* OpenMenu() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    QDialog* KeysList() const { return form->findChild<QDialog*>("KeyHelp"); }
    // Lets the event loop take whatever a key left queued: two rounds of it.
    static void Settle() {
        for (int round = 0; round < 2; ++round) {
            bool done = false;
            QTimer::singleShot(0, [&] { done = true; });
            PumpUntil([&] { return done; });
        }
    }
    void PrintToPdf() {
        QPrinter& printer = form->Printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString((dir / "out.pdf").string()));
        printer.setPageSize(QPageSize(QPageSize::A4));
    }

    // A table's case: what it does to the window, and checks.
    struct TCase {
        const char* Name;
        std::function<void(WindowKeysTest&)> Run;
    };
    // Each case on a window of its own; with `escape`, the case opens something
    // and presses Escape, and the window must stay, with its port, and still take
    // keys.
    void RunCases(const std::vector<TCase>& cases, bool escape) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            TPrinterForm& f = Open();
            PrintToPdf();
            const TPortHandle port = f.Port().Handle();
            ASSERT_NE(port, kInvalidPort);
            c.Run(*this);
            watcher.OnDialog = nullptr;
            if (escape) {
                Settle();
                EXPECT_TRUE(f.isVisible()) << "the window closed";
                EXPECT_EQ(f.Port().Handle(), port);
                EXPECT_EQ(f.Port().PortName(), "COM1");
                // It still takes keys: Escape again closes it.
                Type(Qt::Key_Escape);
                EXPECT_FALSE(f.isVisible());
            }
            form.reset();
            std::error_code ignored;
            fs::remove(dir / "out.pdf", ignored);
        }
    }

    TModalWatcher watcher;
    TPty first, second;
    fs::path dir, settings, dev;
    std::unique_ptr<TPrinterForm> form;
};

// Every command the window has: its action's name and the key the menu shows.
const struct {
    const char* Name;
    QKeySequence Key;
} kActions[] = {
    {"CopyAction", Qt::CTRL | Qt::Key_C},
    {"CopySheetAction", Qt::CTRL | Qt::SHIFT | Qt::Key_C},
    {"SaveAction", Qt::CTRL | Qt::Key_S},
    {"PrintSheetAction", Qt::CTRL | Qt::Key_P},
    {"FindAction", Qt::CTRL | Qt::Key_F},
    {"FindOlderAction", Qt::Key_F3},
    {"FindNewerAction", Qt::SHIFT | Qt::Key_F3},
    {"GoToAction", Qt::CTRL | Qt::Key_G},
    {"LineBackAction", Qt::Key_Up},
    {"LineOnAction", Qt::Key_Down},
    {"PageBackAction", Qt::Key_PageUp},
    {"PageOnAction", Qt::Key_PageDown},
    {"FirstLineAction", Qt::Key_Home},
    {"LivePaperAction", Qt::Key_End},
    {"PortListAction", Qt::ALT | Qt::Key_P},
    {"PrintAction", Qt::CTRL | Qt::SHIFT | Qt::Key_P},
    {"AdvanceAction", Qt::CTRL | Qt::Key_Return},
    {"ClearAction", Qt::CTRL | Qt::Key_L},
    {"MenuAction", Qt::Key_Menu},
    {"HelpAction", Qt::Key_F1},
    {"CloseAction", Qt::Key_Escape},
};

void MenuActions(const QMenu& menu, std::vector<QAction*>& found) {
    for (QAction* action : menu.actions()) {
        found.push_back(action);
        if (action->menu())
            MenuActions(*action->menu(), found);
    }
}

} // namespace

// Each command is a named action of the window with a text and its key, in the
// menu the Menu key opens (with its key shown) and in the keys list of F1 with
// every key it has; the window has no action besides them.
TEST_F(WindowKeysTest, EveryCommandIsANamedActionInTheMenuAndTheKeysList) {
    TPrinterForm& f = Open();
    Type(Qt::Key_Menu);
    ASSERT_TRUE(PumpUntil([&] { return OpenMenu() != nullptr; }, kWindowEventLimitMs))
        << "the Menu key opened no menu";
    std::vector<QAction*> inMenu;
    MenuActions(*OpenMenu(), inMenu);
    Type(Qt::Key_Escape);
    Type(Qt::Key_F1);
    ASSERT_TRUE(
        PumpUntil([&] { return KeysList() && KeysList()->isVisible(); }, kWindowEventLimitMs))
        << "F1 showed no keys list";
    auto* table = KeysList()->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    for (const auto& expected : kActions) {
        SCOPED_TRACE(expected.Name);
        QAction* action = Action(expected.Name);
        ASSERT_NE(action, nullptr) << "no action of that name";
        EXPECT_EQ(action->parent(), &f);
        EXPECT_FALSE(action->text().isEmpty());
        EXPECT_EQ(action->shortcut(), expected.Key);
        EXPECT_FALSE(action->toolTip().isEmpty());
        if (std::string(expected.Name) != "MenuAction") { // (it opens the menu)
            EXPECT_NE(std::find(inMenu.begin(), inMenu.end(), action), inMenu.end());
            EXPECT_TRUE(action->isShortcutVisibleInContextMenu());
        }
        // The list's line for it names every key it has (the desktop's too).
        int row = -1;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 2)->text() == action->toolTip())
                row = r;
        ASSERT_GE(row, 0) << "not in the keys list";
        const QStringList listed = table->item(row, 0)->text().split(QStringLiteral(", "));
        EXPECT_TRUE(listed.contains(KeyName(expected.Key))) << listed.join(" ").toStdString();
        // (Not the variants the table keeps quiet: Escape with a modifier, the
        // keypad's Enter.)
        QList<QKeySequence> quiet;
        for (const TWindowCommand& c : WindowCommands())
            if (action->objectName() == QLatin1String(c.Name))
                quiet = c.Quiet;
        for (const QKeySequence& key : action->shortcuts())
            if (!quiet.contains(key)) {
                EXPECT_TRUE(listed.contains(KeyName(key))) << KeyName(key).toStdString();
            }
    }
    for (QAction* action : f.actions())
        EXPECT_FALSE(action->objectName().isEmpty()) << action->text().toStdString();
    EXPECT_EQ(f.actions().size(), static_cast<qsizetype>(std::size(kActions)));
    KeysList()->close();
}

// Escape closes what is open and only that: the window stays, with its port,
// and keeps taking keys. (Qt gives a popup's keys to the shortcuts of the window
// it belongs to: the window's Escape closed the window with the port list open.)
TEST_F(WindowKeysTest, EscapeClosesOnlyWhatIsOpen) {
    RunCases(
        {
            {"the port list opened by a click",
             [](WindowKeysTest& t) {
                 QTest::mouseClick(t.form->InterfacePortComboBox, Qt::LeftButton);
                 ASSERT_TRUE(PumpUntil([&] { return t.PortListOpen(); }, kWindowEventLimitMs));
                 t.Type(Qt::Key_Escape);
                 EXPECT_TRUE(PumpUntil([&] { return !t.PortListOpen(); }, kWindowEventLimitMs));
             }},
            {"the port list opened by Alt+P",
             [](WindowKeysTest& t) {
                 t.Type(Qt::Key_P, Qt::AltModifier);
                 ASSERT_TRUE(PumpUntil([&] { return t.PortListOpen(); }, kWindowEventLimitMs));
                 t.Type(Qt::Key_Escape);
                 EXPECT_TRUE(PumpUntil([&] { return !t.PortListOpen(); }, kWindowEventLimitMs));
             }},
            {"the find field",
             [](WindowKeysTest& t) {
                 t.Type(Qt::Key_F, Qt::ControlModifier);
                 ASSERT_TRUE(t.form->FindBar()->IsOpen());
                 t.Type(Qt::Key_Escape);
                 EXPECT_FALSE(t.form->FindBar()->IsOpen());
             }},
            {"the go-to field",
             [](WindowKeysTest& t) {
                 t.Type(Qt::Key_G, Qt::ControlModifier);
                 ASSERT_TRUE(t.form->GoToBar()->isVisible());
                 t.Type(Qt::Key_Escape);
                 EXPECT_FALSE(t.form->GoToBar()->isVisible());
             }},
            {"the context menu",
             [](WindowKeysTest& t) {
                 t.Type(Qt::Key_Menu);
                 ASSERT_TRUE(
                     PumpUntil([&] { return t.OpenMenu() != nullptr; }, kWindowEventLimitMs));
                 QMenu* menu = t.OpenMenu();
                 t.Type(Qt::Key_Escape);
                 EXPECT_TRUE(PumpUntil([&] { return !menu->isVisible(); }, kWindowEventLimitMs));
             }},
            {"the keys list",
             [](WindowKeysTest& t) {
                 t.Type(Qt::Key_F1);
                 ASSERT_TRUE(
                     PumpUntil([&] { return t.KeysList() && t.KeysList()->isActiveWindow(); },
                               kWindowEventLimitMs));
                 t.Type(Qt::Key_Escape);
                 EXPECT_TRUE(PumpUntil([&] { return !t.KeysList(); }, kWindowEventLimitMs));
             }},
        },
        true);
}

// The same for the dialogs. (Their own threads are not for ThreadSanitizer: the
// name keeps the test out of its run, as the other dialog tests.)
TEST_F(WindowKeysTest, EscapeClosesOnlyTheSaveDialogItsListOfTypesOrThePrintDialog) {
    RunCases(
        {
            {"the save dialog",
             [](WindowKeysTest& t) {
                 bool closed = false;
                 t.watcher.OnDialog = [&](QWidget* w) {
                     ASSERT_NE(qobject_cast<QFileDialog*>(w), nullptr);
                     t.Type(Qt::Key_Escape);
                     closed = PumpUntil([&] { return !w->isVisible(); }, kWindowEventLimitMs);
                     if (!closed)
                         static_cast<QDialog*>(w)->reject();
                 };
                 t.Type(Qt::Key_S, Qt::ControlModifier);
                 EXPECT_TRUE(closed);
             }},
            {"the save dialog's list of types",
             [](WindowKeysTest& t) {
                 bool dialogStayed = false;
                 t.watcher.OnDialog = [&](QWidget* w) {
                     auto* types = w->findChild<QComboBox*>("fileTypeCombo");
                     ASSERT_NE(types, nullptr);
                     QTest::mouseClick(types, Qt::LeftButton);
                     ASSERT_TRUE(PumpUntil([&] { return types->view()->isVisible(); },
                                           kWindowEventLimitMs));
                     t.Type(Qt::Key_Escape);
                     EXPECT_TRUE(PumpUntil([&] { return !types->view()->isVisible(); },
                                           kWindowEventLimitMs));
                     Settle();
                     dialogStayed = w->isVisible();
                     static_cast<QDialog*>(w)->reject();
                 };
                 t.Type(Qt::Key_S, Qt::ControlModifier);
                 EXPECT_TRUE(dialogStayed);
             }},
            {"the print dialog",
             [](WindowKeysTest& t) {
                 bool closed = false;
                 t.watcher.OnDialog = [&](QWidget* w) {
                     ASSERT_NE(qobject_cast<QPrintDialog*>(w), nullptr);
                     t.Type(Qt::Key_Escape);
                     closed = PumpUntil([&] { return !w->isVisible(); }, kWindowEventLimitMs);
                     if (!closed)
                         static_cast<QDialog*>(w)->reject();
                 };
                 t.Type(Qt::Key_P, Qt::ControlModifier);
                 EXPECT_TRUE(closed);
                 EXPECT_FALSE(fs::exists(t.dir / "out.pdf"));
             }},
        },
        true);
}

// After a port is chosen, with the mouse or the keyboard, the keys are the
// paper's: the arrows, Page Up and Home move the view and the port stays.
TEST_F(WindowKeysTest, AfterAPortIsChosenTheKeysMoveTheHistoryAndNeverThePort) {
    const struct {
        const char* Name;
        std::function<void(WindowKeysTest&)> Pick; // chooses COM2
    } picks[] = {
        {"picked with the mouse",
         [](WindowKeysTest& t) {
             // The open list takes no click for a double-click's time after the press
             // that opened it: with no such time, none once its timer has run.
             const int interval = QApplication::doubleClickInterval();
             QApplication::setDoubleClickInterval(0);
             const auto restore =
                 qScopeGuard([interval] { QApplication::setDoubleClickInterval(interval); });
             QTest::mouseClick(t.form->InterfacePortComboBox, Qt::LeftButton);
             ASSERT_TRUE(PumpUntil([&] { return t.PortListOpen(); }, kWindowEventLimitMs));
             Settle();
             QAbstractItemView& view = t.PortView();
             const int com2 = t.form->InterfacePortComboBox->findText("COM2");
             ASSERT_GE(com2, 0);
             const QRect entry = view.visualRect(view.model()->index(com2, 0));
             QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, entry.center());
         }},
        {"picked with the keyboard",
         [](WindowKeysTest& t) {
             t.Type(Qt::Key_P, Qt::AltModifier);
             ASSERT_TRUE(PumpUntil([&] { return t.PortListOpen(); }, kWindowEventLimitMs));
             t.Type(Qt::Key_Down); // in the open list: the entry after COM1
             t.Type(Qt::Key_Return);
         }},
    };
    const struct {
        Qt::Key Key;
        int Direction; // of the view's top: -1 back, 1 on
    } keys[] = {{Qt::Key_Up, -1}, {Qt::Key_Down, 1}, {Qt::Key_PageUp, -1}, {Qt::Key_Home, -1}};
    for (const auto& pick : picks)
        for (const auto& key : keys) {
            SCOPED_TRACE(std::string(pick.Name) + ", then " +
                         QKeySequence(key.Key).toString().toStdString());
            TPrinterForm& f = Open();
            // Scrolled back a little, so that every key has somewhere to go.
            Type(Qt::Key_PageUp);
            Type(Qt::Key_PageUp);
            ASSERT_FALSE(f.Scrollback()->Live());
            pick.Pick(*this);
            ASSERT_TRUE(PumpUntil([&] { return f.Port().PortName() == "COM2" && !PortListOpen(); },
                                  kWindowEventLimitMs))
                << "COM2 was not chosen";
            const TPortHandle port = f.Port().Handle();
            ASSERT_NE(port, kInvalidPort);
            EXPECT_EQ(f.focusWidget(), f.PrinterPaper) << "the paper did not get the keys back";
            const std::int64_t top = f.Scrollback()->ViewTop();
            Type(key.Key);
            Settle();
            EXPECT_EQ(f.Port().PortName(), "COM2");
            EXPECT_EQ(f.Port().Handle(), port);
            EXPECT_EQ(f.InterfacePortComboBox->currentText(), "COM2");
            EXPECT_TRUE(watcher.Messages.empty());
            const std::int64_t moved = f.Scrollback()->ViewTop() - top;
            EXPECT_TRUE(key.Direction < 0 ? moved < 0 : moved > 0) << "the view moved " << moved;
            form.reset();
        }
}

// The keyboard alone: the paper has the keys at the start, Tab goes round the
// paper, the port list, Print and Adv (Shift+Tab back), Space on Adv feeds a
// line, and Alt+P opens the list with the keys on it.
TEST_F(WindowKeysTest, TabGoesRoundThePaperThePortListPrintAndAdv) {
    TPrinterForm& f = Open();
    EXPECT_EQ(f.focusWidget(), f.PrinterPaper) << "the paper has not the keys at the start";
    QWidget* const round[] = {f.InterfacePortComboBox, f.PrintButton, f.AdvanceButton,
                              f.PrinterPaper};
    for (QWidget* next : round) {
        SCOPED_TRACE(next->objectName().toStdString());
        Type(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    for (QWidget* back :
         std::initializer_list<QWidget*>{f.AdvanceButton, f.PrintButton, f.InterfacePortComboBox}) {
        SCOPED_TRACE(back->objectName().toStdString());
        Type(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), back);
    }
    // Space on Adv feeds a line.
    Type(Qt::Key_Tab);
    Type(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), f.AdvanceButton);
    const TStreamState state = f.Stream().State();
    const std::vector<TPixel> before(f.Paper().Row(f.Paper().Height() - 1),
                                     f.Paper().Row(f.Paper().Height() - 1) + f.Paper().Width());
    Type(Qt::Key_Space);
    const std::vector<TPixel> moved(f.Paper().Row(f.Paper().Height() - 25),
                                    f.Paper().Row(f.Paper().Height() - 25) + f.Paper().Width());
    EXPECT_EQ(moved, before) << "the paper did not advance by a line";
    EXPECT_EQ(f.Stream().State().ColumnX, state.ColumnX);
    // Alt+P from anywhere.
    Type(Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(PumpUntil([&] { return PortListOpen(); }, kWindowEventLimitMs));
    EXPECT_EQ(f.focusWidget(), f.InterfacePortComboBox);
    Type(Qt::Key_Escape);
    EXPECT_TRUE(PumpUntil([&] { return !PortListOpen(); }, kWindowEventLimitMs));
    EXPECT_EQ(f.focusWidget(), f.InterfacePortComboBox); // put there on purpose
    EXPECT_TRUE(f.isVisible());
}

// The keys of what had none do what the control or the mouse does.
TEST_F(WindowKeysTest, TheNewKeysDoWhatTheirControlsDo) {
    RunCases(
        {
            {"Ctrl+L clears as the double-click",
             [](WindowKeysTest& t) {
                 const std::size_t sheets = t.form->Scrollback()->History().Index().SheetCount();
                 const int column = t.form->Stream().State().ColumnX;
                 t.Type(Qt::Key_L, Qt::ControlModifier);
                 for (int y = 0; y < t.form->Paper().Height(); ++y)
                     for (int x = 0; x < t.form->Paper().Width(); ++x)
                         ASSERT_EQ(t.form->Paper().Pixel(x, y), t.form->Paper().Pixel(0, 0));
                 EXPECT_EQ(t.form->Stream().State().ColumnX, column);
                 EXPECT_TRUE(PumpUntil(
                     [&] {
                         t.form->Scrollback()->Poll();
                         return t.form->Scrollback()->History().Index().SheetCount() == sheets + 1;
                     },
                     kWindowEventLimitMs));
             }},
            {"Ctrl+Enter advances as Adv",
             [](WindowKeysTest& t) {
                 const TPaperStrip& paper = t.form->Paper();
                 const std::vector<TPixel> bottom(paper.Row(paper.Height() - 1),
                                                  paper.Row(paper.Height() - 1) + paper.Width());
                 t.Type(Qt::Key_Return, Qt::ControlModifier);
                 EXPECT_EQ(std::vector<TPixel>(paper.Row(paper.Height() - 25),
                                               paper.Row(paper.Height() - 25) + paper.Width()),
                           bottom);
             }},
            {"Shift+F10 opens the menu as the Menu key",
             [](WindowKeysTest& t) {
                 t.Type(Qt::Key_F10, Qt::ShiftModifier);
                 ASSERT_TRUE(
                     PumpUntil([&] { return t.OpenMenu() != nullptr; }, kWindowEventLimitMs));
                 EXPECT_EQ(t.OpenMenu()->objectName(), "CommandMenu");
                 t.Type(Qt::Key_Escape);
             }},
            {"a command from the menu runs (Enter on Clear the paper)",
             [](WindowKeysTest& t) {
                 t.Type(Qt::Key_Menu);
                 ASSERT_TRUE(
                     PumpUntil([&] { return t.OpenMenu() != nullptr; }, kWindowEventLimitMs));
                 t.OpenMenu()->setActiveAction(t.Action("ClearAction"));
                 t.Type(Qt::Key_Return);
                 EXPECT_TRUE(PumpUntil(
                     [&] {
                         return t.form->Paper().Pixel(20, t.form->Paper().Height() - 10) ==
                                t.form->Paper().Pixel(0, 0);
                     },
                     kWindowEventLimitMs));
             }},
            {"Ctrl+Q closes the window",
             [](WindowKeysTest& t) {
                 t.Type(Qt::Key_Q, Qt::ControlModifier);
                 EXPECT_FALSE(t.form->isVisible());
             }},
        },
        false);
}

// Print's key and Space on the button are the button's click, and a right-click
// on the paper stays the save dialog. (Their dialogs keep the test out of the
// ThreadSanitizer run, by its name.)
TEST_F(WindowKeysTest, ThePrintButtonsKeysAndTheRightClickSaveDialog) {
    RunCases(
        {
            {"Ctrl+Shift+P puts Print down and up as its button",
             [](WindowKeysTest& t) {
                 t.watcher.OnDialog = [&](QWidget* w) {
                     auto* printers = w->findChild<QComboBox*>("printers");
                     ASSERT_NE(printers, nullptr);
                     printers->setCurrentIndex(printers->findText("Print to File (PDF)"));
                     w->findChild<QLineEdit*>("filename")
                         ->setText(QString::fromStdString((t.dir / "out.pdf").string()));
                     static_cast<QDialog*>(w)->accept();
                 };
                 QAction* print = t.Action("PrintAction");
                 t.Type(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
                 EXPECT_TRUE(t.form->PrintButton->isChecked());
                 EXPECT_TRUE(t.form->Printing());
                 EXPECT_TRUE(print->isChecked()); // as the menu shows it
                 for (auto b : Lines(100, 3))
                     t.form->ProcessByte(b);
                 t.Type(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
                 EXPECT_FALSE(t.form->PrintButton->isChecked());
                 EXPECT_FALSE(t.form->Printing());
                 EXPECT_FALSE(print->isChecked());
                 EXPECT_TRUE(fs::exists(t.dir / "out.pdf"));
             }},
            {"Space on the focused Print asks for the printer",
             [](WindowKeysTest& t) {
                 bool asked = false;
                 t.watcher.OnDialog = [&](QWidget* w) {
                     asked = qobject_cast<QPrintDialog*>(w) != nullptr;
                     static_cast<QDialog*>(w)->reject();
                 };
                 t.Type(Qt::Key_Tab);
                 t.Type(Qt::Key_Tab);
                 ASSERT_EQ(QApplication::focusWidget(), t.form->PrintButton);
                 t.Type(Qt::Key_Space);
                 EXPECT_TRUE(asked);
                 EXPECT_FALSE(t.form->PrintButton->isChecked());
             }},
            {"a right-click on the paper still opens the save dialog",
             [](WindowKeysTest& t) {
                 bool saveDialog = false;
                 t.watcher.OnDialog = [&](QWidget* w) {
                     saveDialog = qobject_cast<QFileDialog*>(w) != nullptr;
                     static_cast<QDialog*>(w)->reject();
                 };
                 QTest::mouseClick(t.form->PrinterPaper, Qt::RightButton, {}, QPoint(100, 100));
                 EXPECT_TRUE(saveDialog);
                 Settle();
                 EXPECT_EQ(t.OpenMenu(), nullptr);
             }},
        },
        false);
}

// README.md's table of keys and the manual page's are made from the window's
// commands (scripts/update-key-docs), and name every key of every action.
TEST_F(WindowKeysTest, TheKeyTablesOfTheReadmeAndTheManualAreTheWindowsActions) {
    TPrinterForm& f = Open();
    for (const test::TKeyDoc& doc : test::kKeyDocs) {
        SCOPED_TRACE(doc.File);
        const std::string text = test::FileText(std::string(LUMETRA_SOURCE_DIR) + "/" + doc.File);
        const auto span = test::KeyTableSpan(text);
        ASSERT_TRUE(span) << "no marker lines";
        const std::string table = text.substr(span->first, span->second - span->first);
        EXPECT_EQ(table, doc.Table()) << "out of date: run scripts/update-key-docs";
        for (QAction* action : f.actions())
            for (const QKeySequence& key : action->shortcuts()) {
                // The action's own keys, not the desktop's extra ones nor the
                // modifier variants of Escape.
                const TWindowCommand* command = nullptr;
                for (const TWindowCommand& c : WindowCommands())
                    if (action->objectName() == QLatin1String(c.Name))
                        command = &c;
                ASSERT_NE(command, nullptr) << action->objectName().toStdString();
                if (!command->Keys.contains(key))
                    continue;
                const std::string name = KeyName(key).toStdString();
                EXPECT_NE(table.find(name), std::string::npos)
                    << name << " of " << action->objectName().toStdString();
            }
    }
}
