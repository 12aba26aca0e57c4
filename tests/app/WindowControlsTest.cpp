// The window's controls at their edges (offscreen, and on a real desktop through
// on_desktop): the port list keeps a port named by hand, the history keys work
// wherever the focus is without ever switching ports, a click on the paper takes
// the focus, and the status bar shows one text per place, never cut mid-word.
#include "app/history/Scrollback.h"
#include "app/window/PrinterUnit.h"
#include "serial/SocketLayer.h"
#include "support/Pty.h"
#include "support/QtHelpers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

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

std::vector<std::uint8_t> Lines(int count) {
    std::vector<std::uint8_t> s;
    for (int i = 0; i < count; ++i) {
        s.insert(s.end(), {27, 0xF7});
        for (char c : "LINE " + std::to_string(i))
            s.push_back(static_cast<std::uint8_t>(c));
        s.push_back(10);
    }
    return s;
}

class WindowControlsTest : public ::testing::Test {
  protected:
    WindowControlsTest() {
        dir = fs::temp_directory_path() /
              ("lumetra-controls-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        settings = dir / "lumetra-printer.ini";
        // "COMn" opens dev/ttyS(n-1): missing unless linked to a pty, so no test
        // opens the machine's ports.
        dev = dir / "dev";
        fs::create_directories(dev);
    }
    ~WindowControlsTest() override {
        form.reset();
        fs::remove_all(dir);
    }
    void LinkCom(int n, const std::string& target) {
        fs::create_symlink(target, dev / ("ttyS" + std::to_string(n - 1)));
    }
    void Settings(const std::string& text) { std::ofstream(settings) << text; }
    TPrinterForm& Open() {
        form = std::make_unique<TPrinterForm>(settings, dev.string());
        form->show();
        return *form;
    }
    void Feed(const std::vector<std::uint8_t>& bytes) {
        for (auto b : bytes)
            form->ProcessByte(b);
    }
    void Choose(int index) {
        form->InterfacePortComboBox->setCurrentIndex(index);
        emit form->InterfacePortComboBox->activated(index);
    }
    // The port list with the keyboard focus, as after a pick from the open list.
    void FocusTheList() {
        form->activateWindow();
        form->InterfacePortComboBox->setFocus();
        ASSERT_TRUE(PumpUntil([&] { return form->InterfacePortComboBox->hasFocus(); },
                              kWindowEventLimitMs));
    }
    // A key as the user types it: to the widget that has the focus.
    void Type(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : form.get(), key);
    }
    std::string PortState() const { return form->InterfacePortStatus->toolTip().toStdString(); }

    TModalWatcher watcher;
    TPty pty;
    fs::path dir, settings, dev;
    std::unique_ptr<TPrinterForm> form;
};

} // namespace

// The user's own device name (not one the list offers) is kept however the other
// picks go: it can be picked again and works.
TEST_F(WindowControlsTest, APortFromTheSettingsStaysInTheListAfterAFailedPick) {
    TPty other;
    LinkCom(2, other.SlavePath());
    Settings("[Interface]\nPort=" + pty.SlavePath() + "\n");
    TPrinterForm& f = Open();
    QComboBox& list = *f.InterfacePortComboBox;
    const QString mine = QString::fromStdString(pty.SlavePath());
    ASSERT_EQ(list.currentData().toString(), mine);

    const struct {
        const char* Name;
        int Index; // COM5 is absent, COM2 leads to the other pty
        bool Opens;
    } picks[] = {{"an absent COM5", 4, false}, {"a working COM2", 1, true}};
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.Name);
        watcher.Messages.clear();
        Choose(pick.Index);
        EXPECT_EQ(watcher.Messages.empty(), pick.Opens);
        // The list is filled anew each time it opens.
        list.showPopup();
        ASSERT_TRUE(PumpUntil([&] { return list.view()->isVisible(); }, kWindowEventLimitMs));
        const int at = list.findData(mine);
        list.hidePopup();
        ASSERT_GE(at, 0) << "the port from the settings is gone from the list";
        EXPECT_EQ(list.itemText(at), mine);
        Choose(at);
        ASSERT_TRUE(PumpUntil([&] { return PortState().find("connected") != std::string::npos; }))
            << PortState();
        EXPECT_EQ(f.Port().PortName, pty.SlavePath());
        const std::uint64_t before = f.BytesProcessed();
        pty.Write("\x1b\xf7\x2b\n");
        EXPECT_TRUE(PumpUntil([&] { return f.BytesProcessed() == before + 4; }));
    }
}

// Page Up, Page Down, Home and End move through the history while the closed
// port list has the focus, and never switch ports, with or without a history;
// the list keeps its arrow keys.
TEST_F(WindowControlsTest, PageKeysMoveTheHistoryWhileThePortListHasTheFocus) {
    TPty second;
    LinkCom(1, pty.SlavePath());
    LinkCom(2, second.SlavePath());
    for (const std::string history : {"", "[History]\nLimit=0\n"}) {
        SCOPED_TRACE(history.empty() ? "with a history" : "without a history");
        Settings("[Interface]\nPort=COM1\n" + history);
        TPrinterForm& f = Open();
        Feed(Lines(100));
        const TPortHandle port = f.Port().Handle();
        ASSERT_NE(port, kInvalidPort);
        FocusTheList();
        TScrollback* s = f.Scrollback();
        ASSERT_EQ(s != nullptr, history.empty());
        const std::int64_t bottom = s ? s->History().Rows() - kPaperHeight : 0;
        const struct {
            Qt::Key Key;
            std::int64_t Top;                                         // -1: live
        } steps[] = {{Qt::Key_PageUp, (bottom - 505 + 23) / 24 * 24}, // whole 24-row lines
                     {Qt::Key_Home, 0},
                     {Qt::Key_PageDown, 504},
                     {Qt::Key_End, -1}};
        for (const auto& step : steps) {
            SCOPED_TRACE(QKeySequence(step.Key).toString().toStdString());
            QTest::keyClick(f.InterfacePortComboBox, step.Key);
            EXPECT_EQ(f.Port().PortName, "COM1");
            EXPECT_EQ(f.Port().Handle(), port);
            EXPECT_EQ(f.InterfacePortComboBox->currentText(), "COM1");
            EXPECT_TRUE(watcher.Messages.empty());
            if (!s)
                continue;
            EXPECT_EQ(s->Live(), step.Top < 0);
            if (step.Top >= 0) {
                EXPECT_EQ(s->TopRow(), step.Top);
            }
        }
        // The arrows are still the list's own.
        QTest::keyClick(f.InterfacePortComboBox, Qt::Key_Down);
        EXPECT_EQ(f.Port().PortName, "COM2");
        if (s) {
            EXPECT_TRUE(s->Live());
        }
        form.reset();
    }
}

TEST_F(WindowControlsTest, AClickOnThePaperTakesTheFocusFromTheList) {
    TPty second;
    LinkCom(1, pty.SlavePath());
    LinkCom(2, second.SlavePath());
    Settings("[Interface]\nPort=COM1\n");
    TPrinterForm& f = Open();
    Feed(Lines(100));
    FocusTheList();
    QTest::mouseClick(f.PrinterPaper, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_TRUE(
        PumpUntil([&] { return !f.InterfacePortComboBox->hasFocus(); }, kWindowEventLimitMs))
        << "the list kept the focus";
    // Every scroll key, arrows included, now goes to the history.
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_PageUp, Qt::Key_Down, Qt::Key_Home}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        Type(key);
        EXPECT_FALSE(f.Scrollback()->Live());
        EXPECT_EQ(f.Port().PortName, "COM1");
    }
    EXPECT_EQ(f.Scrollback()->TopRow(), 0);
    Type(Qt::Key_End);
    EXPECT_TRUE(f.Scrollback()->Live());
    EXPECT_TRUE(watcher.Messages.empty());
}

namespace {

// What the status bar shows, read back from its labels: each visible one with
// some text, and the bar's passing message.
struct TShown {
    QString Message;
    std::vector<QLabel*> Labels;
};
TShown Shown(TPrinterForm& f) {
    TShown shown{f.StatusBar->currentMessage(), {}};
    for (QLabel* label : f.StatusBar->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            shown.Labels.push_back(label);
    return shown;
}

// Each visible text fits its label, whole or cut after a word with "…", and its
// tooltip holds the whole text.
void ExpectFitting(const QLabel& label, const QString& whole) {
    SCOPED_TRACE(label.objectName().toStdString());
    const QString text = label.text();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(text), label.contentsRect().width())
        << text.toStdString();
    EXPECT_EQ(label.toolTip(), whole);
    if (text == whole)
        return;
    ASSERT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
    const QString head = text.chopped(1);
    EXPECT_TRUE(whole.startsWith(head)) << text.toStdString();
    // A word ends where it is cut (no room even for the first word: "…" alone).
    if (!head.isEmpty()) {
        EXPECT_FALSE(whole.at(head.size()).isLetterOrNumber()) << text.toStdString();
    }
}

} // namespace

// A notice at start-up, the history position, a copy's message and the hint,
// coming and going over each other: one text per place at every step.
TEST_F(WindowControlsTest, TheStatusBarShowsOneTextPerPlace) {
    // A folder where the settings file should be: not read, a notice at start-up.
    fs::create_directories(settings);
    TPrinterForm& f = Open();
    Feed(Lines(100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const struct {
        const char* Name;
        std::function<void()> Act;
        const char* Message; // the passing message that shows, or "" for none
        bool History;        // the history position shows (else the hint)
    } steps[] = {
        {"the start-up notice", [] {}, "Settings not read", false},
        {"scrolled back under it", [&] { QTest::keyClick(&f, Qt::Key_PageUp); },
         "Settings not read", true},
        {"a copy's message", [&] { QTest::keyClick(&f, Qt::Key_C, Qt::ControlModifier); },
         "Copied 22 lines", true},
        {"once it has gone", [&] { f.StatusBar->clearMessage(); }, "", true},
        {"scrolled further", [&] { QTest::keyClick(&f, Qt::Key_Home); }, "", true},
        {"back to live", [&] { QTest::keyClick(&f, Qt::Key_End); }, "", false},
        {"a message over the hint", [&] { QTest::keyClick(&f, Qt::Key_C, Qt::ControlModifier); },
         "Copied 22 lines", false},
        {"and gone", [&] { f.StatusBar->clearMessage(); }, "", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Act();
        QApplication::processEvents();
        const TShown shown = Shown(f);
        if (*step.Message)
            EXPECT_TRUE(shown.Message.startsWith(step.Message)) << shown.Message.toStdString();
        else
            EXPECT_TRUE(shown.Message.isEmpty()) << shown.Message.toStdString();
        if (!shown.Message.isEmpty()) {
            // The message alone, in one label (the bar paints no text of its own).
            ASSERT_EQ(shown.Labels.size(), 1u) << "texts drawn over the message";
            ExpectFitting(*shown.Labels[0], shown.Message);
            continue;
        }
        // No message: the port state, and beside it the history position or the hint.
        ASSERT_EQ(shown.Labels.size(), 2u);
        EXPECT_TRUE(shown.Labels[0] == f.InterfacePortStatus ||
                    shown.Labels[1] == f.InterfacePortStatus);
        QLabel* other =
            shown.Labels[0] == f.InterfacePortStatus ? shown.Labels[1] : shown.Labels[0];
        EXPECT_EQ(other == f.HistoryStatus, step.History);
        EXPECT_FALSE(shown.Labels[0]->geometry().intersects(shown.Labels[1]->geometry()));
        EXPECT_TRUE(f.StatusBar->rect().contains(other->geometry()));
        if (step.History) {
            EXPECT_TRUE(other->toolTip().startsWith("History: line "))
                << other->toolTip().toStdString();
        }
        ExpectFitting(*other, other->toolTip());
    }
}

// The fixed hint beside port states of every length: whole when it fits, else
// cut after a word with the whole text in its tooltip; never cut mid-word.
TEST_F(WindowControlsTest, TheHintIsNeverCutMidWord) {
    const QString hint =
        QStringLiteral("Double-click: clear  \u00b7  Right-click: save  \u00b7  Esc: close");
    // Port states that leave room for all of it, for some words, for none.
    for (const std::string name : {"/dev/lumetra-x", "/dev/lumetra-a-longer-name",
                                   "/dev/lumetra-a-name-long-enough-to-leave-no-room-at-all"}) {
        SCOPED_TRACE(name);
        Settings("[Interface]\nPort=" + name + "\n");
        TPrinterForm& f = Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        watcher.Messages.clear();
        f.StatusBar->clearMessage();
        QApplication::processEvents();
        QLabel* label = nullptr;
        for (QLabel* l : f.StatusBar->findChildren<QLabel*>())
            if (l->toolTip() == hint)
                label = l;
        ASSERT_NE(label, nullptr) << "no place holds the hint";
        if (label->isVisible() && !label->text().isEmpty())
            ExpectFitting(*label, hint);
        EXPECT_EQ(f.StatusBar->geometry(), QRect(0, 563, 342, 19));
        form.reset();
    }
}

// A network port from the settings is the list's chosen entry under its own name,
// and the status bar says who is there; a bad one says why and the window goes on.
TEST_F(WindowControlsTest, ANetworkPortIsListedByNameAndTheStatusBarSaysWhoIsThere) {
    std::string why;
    TSocketAddress any;
    ASSERT_TRUE(SocketNumericAddress("127.0.0.1", 0, any));
    const TSocket probe = SocketListen(any, why);
    ASSERT_NE(probe, kInvalidSocket) << why;
    const std::uint16_t port = SocketLocalPort(probe);
    SocketClose(probe);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    const std::string name = "tcp-listen://" + where;
    Settings("[Interface]\nPort=" + name + "\n");
    TPrinterForm& f = Open();
    QComboBox& list = *f.InterfacePortComboBox;
    EXPECT_EQ(list.currentData().toString().toStdString(), name);
    EXPECT_EQ(list.currentText().toStdString(), name);
    EXPECT_TRUE(watcher.Messages.empty());
    ASSERT_TRUE(PumpUntil([&] {
        return PortState().find("listening on " + where) != std::string::npos;
    })) << PortState();

    TSocketAddress to;
    ASSERT_TRUE(SocketNumericAddress("127.0.0.1", port, to));
    const TSocket sender = SocketConnectNow(to, why);
    ASSERT_NE(sender, kInvalidSocket) << why;
    const std::vector<std::uint8_t> bytes = Lines(3);
    ASSERT_TRUE(SocketSendAll(sender, bytes.data(), bytes.size()));
    ASSERT_TRUE(PumpUntil([&] { return f.BytesProcessed() == bytes.size(); }));
    EXPECT_NE(PortState().find("from 127.0.0.1:"), std::string::npos) << PortState();
    SocketClose(sender);

    // The same address in use by a second window's port: it says why, and goes on.
    TPrinterForm second(settings, dev.string());
    second.show();
    // (The second window may also say that the history's folder is the first's.)
    std::string message;
    ASSERT_TRUE(PumpUntil([&] {
        for (const QString& text : watcher.Messages)
            if (text.startsWith("Cannot open port"))
                message = text.toStdString();
        return !message.empty();
    }));
    EXPECT_EQ(message.rfind("Cannot open port " + name + ".", 0), 0u) << message;
    EXPECT_NE(message.find("Cannot listen on " + where), std::string::npos) << message;
    EXPECT_NE(second.InterfacePortStatus->toolTip().toStdString().find("failed: "),
              std::string::npos);
}
