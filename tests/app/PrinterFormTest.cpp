#include "app/history/Scrollback.h"
#include "app/window/PrinterUnit.h"
#include "printout/Records.h"
#include "qtimage/PaperImage.h"
#include "support/PdfPages.h"
#include "support/PrintedPaper.h"
#include "support/Pty.h"
#include "support/QtHelpers.h"
#include "support/SaveDialogFill.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <sys/ioctl.h>

using namespace lumetra;
using lumetra::test::kWindowEventLimitMs;
using lumetra::test::PumpFor;
using lumetra::test::PumpUntil;
using lumetra::test::TModalWatcher;
using lumetra::test::TPty;
using lumetra::test::TSaveAnswer;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Lines(int count);
void WaitQueued(int holder, std::size_t count);

std::vector<std::uint8_t> Listing() {
    std::vector<std::uint8_t> s;
    const std::vector<std::vector<std::uint8_t>> lines = {
        {0x3B, 0x3D, 0x3A, 0x32, 0x20, 0x21, 0x22},
        {0x2B, 0x2C, 0x2D},
        {0x24, 0x47, 0x25, 0x54, 0x28}};
    for (const auto& line : lines) {
        s.insert(s.end(), {27, 0xF7});
        s.insert(s.end(), line.begin(), line.end());
        s.push_back(10);
    }
    return s;
}

QImage Rendered(const std::vector<std::uint8_t>& bytes) {
    return PaperToImage(test::TPrintedPaper(bytes).Paper).convertToFormat(QImage::Format_RGB32);
}

// What the view shows once the frame that is due has come.
QImage OnScreen(TPrinterForm& form) {
    form.PrinterPaper->CatchUp();
    return form.PrinterPaper->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The texts a widget's tooltip is given, in order, from the one it has (a text
// given again is not counted again): each as it is set, whenever the event loop
// runs.
class TToolTipLog final : public QObject {
  public:
    explicit TToolTipLog(QWidget& widget) : FWidget(widget) {
        if (!widget.toolTip().isEmpty())
            Texts.push_back(widget.toolTip().toStdString());
        widget.installEventFilter(this);
    }
    std::size_t size() const { return Texts.size(); }
    const std::string& operator[](std::size_t i) const { return Texts.at(i); }
    std::vector<std::string> Texts;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ToolTipChange) {
            const std::string text = FWidget.toolTip().toStdString();
            if (Texts.empty() || Texts.back() != text)
                Texts.push_back(text);
        }
        return false;
    }

  private:
    QWidget& FWidget;
};

// For each message box as it appears: whether the window it belongs to is
// visible then.
class TBoxParentLog final : public QObject {
  public:
    TBoxParentLog() { QCoreApplication::instance()->installEventFilter(this); }
    std::vector<bool> ParentVisible;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous())
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                ParentVisible.push_back(box->parentWidget() && box->parentWidget()->isVisible());
        return false;
    }
};

class PrinterFormTest : public ::testing::Test {
  protected:
    PrinterFormTest() {
        dir = fs::temp_directory_path() /
              ("lumetra-form-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        settings = dir / "lumetra-printer.ini";
        // The window's device folder: "COMn" opens dev/ttyS(n-1), which is missing
        // unless a test links it to a pty, so no test opens the machine's ports.
        dev = dir / "dev";
        fs::create_directories(dev);
    }
    ~PrinterFormTest() override {
        form.reset();
        fs::remove_all(dir);
    }
    // Puts `target` behind "COMn".
    void LinkCom(int n, const std::string& target) {
        const fs::path link = dev / ("ttyS" + std::to_string(n - 1));
        fs::remove(link);
        fs::create_symlink(target, link);
    }
    // The connection state in full (the label itself may elide a long one).
    std::string StatusText() const { return form->InterfacePortStatus->toolTip().toStdString(); }
    void Settings(const std::string& text) { std::ofstream(settings) << text; }
    std::string SettingsText() const {
        std::ifstream in(settings);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    TPrinterForm& Open() {
        form = std::make_unique<TPrinterForm>(settings, dev.string());
        form->show();
        return *form;
    }
    // The window, listening on the test's pty.
    TPrinterForm& OpenOnPty() {
        Settings("[Interface]\nPort=" + pty.SlavePath() + "\n");
        return Open();
    }
    // Writes `bytes` into the pty and waits until the window has processed them.
    void Send(const std::vector<std::uint8_t>& bytes) {
        const std::uint64_t before = form->BytesProcessed();
        pty.Write(bytes);
        ASSERT_TRUE(PumpUntil([&] { return form->BytesProcessed() == before + bytes.size(); }));
    }
    void Close() {
        form->close();
        form.reset();
    }
    void Choose(int index) {
        form->InterfacePortComboBox->setCurrentIndex(index);
        emit form->InterfacePortComboBox->activated(index);
    }

    TModalWatcher watcher;
    TPty pty;
    fs::path dir, settings, dev;
    std::unique_ptr<TPrinterForm> form;
};

} // namespace

TEST_F(PrinterFormTest, ComponentsSitWhereTheyBelongWithTheirTexts) {
    Settings("[Interface]\nPort=/dev/lumetra-none\n");
    TPrinterForm& f = Open();
    EXPECT_EQ(f.windowTitle(), "Korvale Lumetra Thermal Printer");
    EXPECT_EQ(f.size(), QSize(342, 582));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()); // fixed size
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    struct Case {
        QWidget* widget;
        QRect geometry;
        QString hint;
    };
    const Case cases[] = {
        {f.FrontPanel, {0, 0, 342, 33}, ""},
        {f.InterfacePortLabel, {2, 6, 19, 13}, ""},
        {f.InterfacePortComboBox,
         {27, 6, 57, 21},
         "Serial interface port (restart required after change) ..."},
        {f.PrintButton, {240, 4, 48, 25}, "Start/finish printing on the real printer ..."},
        {f.AdvanceButton, {292, 4, 48, 25}, "Advance paper for one line ..."},
        {f.PrinterPaper, {1, 34, 340, 529}, "Double-click to clear, right-click to save ..."},
        {f.StatusBar, {0, 563, 342, 19}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->geometry(), c.geometry);
        // The paper's hint goes on with the keyboard shortcuts on a line of its own.
        EXPECT_EQ(c.widget->toolTip().section('\n', 0, 0), c.hint);
        EXPECT_TRUE(c.widget->isVisible());
    }
    EXPECT_EQ(f.InterfacePortLabel->text(), "Port");
    EXPECT_EQ(f.PrintButton->text(), "Print");
    EXPECT_TRUE(f.PrintButton->isCheckable());
    EXPECT_EQ(f.AdvanceButton->text(), "Adv");
    EXPECT_FALSE(f.AdvanceButton->icon().isNull());
    const QImage arrow = f.AdvanceButton->icon().pixmap(16, 16).toImage();
    EXPECT_EQ(arrow.pixelColor(7, 8), QColor(255, 0, 0)); // red inside
    EXPECT_EQ(arrow.pixelColor(4, 12), QColor(0, 0, 0));  // black outline
    const QImage grey = f.AdvanceButton->icon().pixmap(16, 16, QIcon::Disabled).toImage();
    EXPECT_EQ(grey.pixelColor(4, 12), QColor(128, 128, 128));
    EXPECT_FALSE(f.PrinterFont->isVisible());
    EXPECT_EQ(f.PrinterFont->pixmap().size(), QSize(136, 248));

    QStringList items;
    for (int i = 0; i < f.InterfacePortComboBox->count(); ++i)
        items << f.InterfacePortComboBox->itemText(i);
    // COM1..COM9, then the port named in the settings file, which is none of them.
    EXPECT_EQ(items, QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8",
                                  "COM9", "/dev/lumetra-none"}));
    EXPECT_FALSE(f.InterfacePortComboBox->isEditable());
    // Tab and Alt+P reach it; a click opens it without taking the keys from the paper.
    EXPECT_EQ(f.InterfacePortComboBox->focusPolicy(), Qt::TabFocus);
    EXPECT_FALSE(f.StatusBar->findChild<QLabel*>()->text().isEmpty());
}

TEST_F(PrinterFormTest, FirstRunUsesTheDefaultsCentresAndWritesTheSettingsAtExit) {
    const TBoxParentLog boxes;
    // No settings file at all; the window is built, not yet shown, as the program
    // entry builds it.
    form = std::make_unique<TPrinterForm>(settings, dev.string());
    // The message about the port came over the window, not over an empty screen.
    EXPECT_EQ(boxes.ParentVisible, std::vector<bool>{true});
    TPrinterForm& f = *form;
    f.show();
    EXPECT_EQ(f.Port().Status().Name, "COM1");
    EXPECT_EQ(f.Port().Status().Device, (dev / "ttyS0").string());
    EXPECT_EQ(f.Port().PortName(), "COM1");
    EXPECT_EQ(f.Port().Settings().Baud, 9600);
    EXPECT_EQ(f.Port().Settings().Buffer, 4096);
    EXPECT_EQ(f.InterfacePortComboBox->currentIndex(), -1); // failed: not shown as chosen
    const QSize work = f.screen()->availableGeometry().size();
    EXPECT_EQ(f.x(), (work.width() - f.frameGeometry().width()) / 2);
    EXPECT_EQ(f.y(), (work.height() - f.frameGeometry().height()) / 2);
    // Missing COM1 showed its message, with the reason, and the window opened all the same.
    ASSERT_EQ(watcher.Messages.size(), 1u);
    EXPECT_EQ(watcher.Messages[0].section('\n', 0, 0), "Cannot open port COM1.");
    // It says how to pick the calculator's port.
    EXPECT_EQ(watcher.Messages[0].toStdString(),
              PortOpenMessage("COM1", TPortFault::NotFound) +
                  "\n\nNo port is set yet: pick the port your calculator is connected to in "
                  "the Port list at the top left of the window (the choice is kept for the "
                  "next start), or start the program with --port NAME.");
    ASSERT_TRUE(PumpUntil([&] { return !StatusText().empty(); }));
    EXPECT_EQ(StatusText(),
              "COM1 \u00b7 " + (dev / "ttyS0").string() + " \u00b7 failed: not found");
    const int left = f.x(), top = f.y();
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    form.reset();
    EXPECT_EQ(SettingsText(), "[Interface]\nPort=COM1\n\n[Printer]\nLeft=" + std::to_string(left) +
                                  "\nTop=" + std::to_string(top) + "\n");
}

TEST_F(PrinterFormTest, SavedPositionAndSettingsAreUsed) {
    Settings("[Interface]\nport=com3\nBaud=$4B00\nBuffer=junk\n[Printer]\nLeft=40\nTop=-7\n");
    LinkCom(3, pty.SlavePath());
    TPrinterForm& f = Open();
    EXPECT_EQ(f.pos(), QPoint(40, -7));
    EXPECT_EQ(f.Port().PortName(), "com3");
    EXPECT_EQ(f.InterfacePortComboBox->currentText(), "COM3"); // matched without regard to case
    EXPECT_EQ(f.Port().Settings().Baud, 19200);
    EXPECT_EQ(f.Port().Settings().Buffer, 4096);
    f.move(70, 80);
    Close();
    const std::string text = SettingsText();
    EXPECT_NE(text.find("port=com3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Left=70\nTop=80\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Baud=$4B00\nBuffer=junk\n"), std::string::npos) << text; // never written
}

TEST_F(PrinterFormTest, APortNameOutsideTheListIsOfferedChosenAndWrittenBack) {
    TPrinterForm& f = OpenOnPty();
    const int last = f.InterfacePortComboBox->count() - 1;
    EXPECT_EQ(f.InterfacePortComboBox->currentIndex(), last);
    EXPECT_EQ(f.InterfacePortComboBox->currentText().toStdString(), pty.SlavePath());
    EXPECT_NE(f.Port().Handle(), kInvalidPort);
    // Still there after the list refreshes on opening.
    f.InterfacePortComboBox->showPopup();
    EXPECT_EQ(f.InterfacePortComboBox->currentIndex(), last);
    f.InterfacePortComboBox->hidePopup();
    EXPECT_TRUE(watcher.Messages.empty());
    Close();
    EXPECT_NE(SettingsText().find("Port=" + pty.SlavePath() + "\n"), std::string::npos);
}

// The settings file edited by hand while the window runs: at exit the window
// writes only what it changed (a port chosen in it, a position it moved to), so
// every other edit is kept.
TEST_F(PrinterFormTest, KeysEditedInTheFileWhileTheWindowRunsSurviveItsExit) {
    TPty other;
    LinkCom(2, other.SlavePath());
    const std::string start =
        "[Interface]\nPort=" + pty.SlavePath() + "\n[Printer]\nLeft=40\nTop=50\n";
    const std::string edited = "; edited\n[Interface]\nPort=udp://127.0.0.1:39128\nBaud=1200\n"
                               "[Printer]\nLeft=41\nTop=51\n";
    const struct {
        const char* Name;
        std::function<void(TPrinterForm&)> Act; // while the window runs
        std::string After;
    } cases[] = {
        {"nothing changed in the window", [](TPrinterForm&) {}, edited},
        {"a port chosen in the window",
         [&](TPrinterForm& f) {
             const int com2 = f.InterfacePortComboBox->findText("COM2");
             ASSERT_GE(com2, 0);
             Choose(com2);
             ASSERT_EQ(f.Port().PortName(), "COM2");
         },
         "; edited\n[Interface]\nPort=COM2\nBaud=1200\n[Printer]\nLeft=41\nTop=51\n"},
        {"the window moved", [](TPrinterForm& f) { f.move(70, 80); },
         "; edited\n[Interface]\nPort=udp://127.0.0.1:39128\nBaud=1200\n"
         "[Printer]\nLeft=70\nTop=80\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Settings(start);
        TPrinterForm& f = Open();
        ASSERT_EQ(f.pos(), QPoint(40, 50));
        ASSERT_EQ(f.Port().PortName(), pty.SlavePath());
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << edited;
        c.Act(f);
        Close();
        EXPECT_EQ(SettingsText(), c.After);
    }
}

TEST_F(PrinterFormTest, BytesWrittenIntoThePtyAppearOnThePaper) {
    TPrinterForm& f = OpenOnPty();
    const std::vector<std::uint8_t> bytes = Listing();
    Send(bytes);
    PumpFor(40); // the coalesced repaint
    EXPECT_EQ(OnScreen(f), Rendered(bytes));
}

TEST_F(PrinterFormTest, PickingTheSamePortDoesNothingAndAnotherTakesEffectAtOnce) {
    TPty a, b;
    LinkCom(2, a.SlavePath());
    LinkCom(3, b.SlavePath());
    Settings("[Interface]\nPort=COM2\n");
    TPrinterForm& f = Open();
    const TPortHandle first = f.Port().Handle();
    ASSERT_NE(first, kInvalidPort);
    EXPECT_EQ(f.InterfacePortComboBox->currentText(), "COM2");
    Choose(1); // COM2 again
    EXPECT_EQ(f.Port().Handle(), first);
    EXPECT_EQ(PortOpen(a.SlavePath()), kInvalidPort); // never closed

    Choose(2); // COM3
    EXPECT_EQ(f.Port().PortName(), "COM3");
    EXPECT_EQ(f.Port().Status().State, TPortState::Connected);
    const std::vector<std::uint8_t> bytes = Listing();
    b.Write(bytes);
    EXPECT_TRUE(PumpUntil([&] { return f.BytesProcessed() == bytes.size(); }));
    // The old port was closed: it can be opened again.
    const TPortHandle again = PortOpen(a.SlavePath());
    EXPECT_NE(again, kInvalidPort);
    PortClose(again);
}

TEST_F(PrinterFormTest, ComparingPortNamesIsCaseSensitive) {
    Settings("[Interface]\nPort=com2\n");
    LinkCom(2, pty.SlavePath());
    TPrinterForm& f = Open();
    ASSERT_EQ(f.Port().Status().Name, "com2");
    const TPortHandle first = f.Port().Handle();
    ASSERT_NE(first, kInvalidPort);
    Choose(1); // "COM2" differs from "com2": reopened under the list's spelling
    EXPECT_EQ(f.Port().PortName(), "COM2");
    EXPECT_EQ(f.Port().Status().Name, "COM2");
    EXPECT_EQ(f.Port().Status().State, TPortState::Connected);
}

TEST_F(PrinterFormTest, ChoosingWithTheKeyboardTakesTheFocusFromTheList) {
    TPty second;
    LinkCom(1, pty.SlavePath());
    LinkCom(2, second.SlavePath());
    Settings("[Interface]\nPort=COM1\n");
    TPrinterForm& f = Open();
    f.activateWindow();
    f.InterfacePortComboBox->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return f.InterfacePortComboBox->hasFocus(); }));
    QTest::keyClick(f.InterfacePortComboBox, Qt::Key_Down);
    EXPECT_EQ(f.Port().PortName(), "COM2");
    EXPECT_FALSE(f.InterfacePortComboBox->hasFocus());
    QTest::keyClick(&f, Qt::Key_Down); // goes nowhere now
    EXPECT_EQ(f.Port().PortName(), "COM2");
}

// Chosen in the open list, with the keyboard or the mouse: the keys go back to
// the paper, so that the arrows move through the history, not the port.
TEST_F(PrinterFormTest, ChoosingFromTheOpenListGivesTheKeysToThePaper) {
    TPty second, third;
    LinkCom(1, pty.SlavePath());
    LinkCom(2, second.SlavePath());
    LinkCom(3, third.SlavePath());
    Settings("[Interface]\nPort=COM1\n");
    TPrinterForm& f = Open();
    QComboBox& list = *f.InterfacePortComboBox;
    f.activateWindow();
    list.setFocus();
    ASSERT_TRUE(PumpUntil([&] { return list.hasFocus(); }));

    list.showPopup();
    ASSERT_TRUE(PumpUntil([&] { return list.view()->isVisible(); }));
    QTest::keyClick(list.view(), Qt::Key_Down);
    QTest::keyClick(list.view(), Qt::Key_Return);
    EXPECT_EQ(f.Port().PortName(), "COM2");
    PumpFor(50);
    EXPECT_EQ(f.focusWidget(), f.PrinterPaper);

    list.showPopup();
    ASSERT_TRUE(PumpUntil([&] { return list.view()->isVisible(); }));
    PumpFor(QApplication::doubleClickInterval() + 100); // a click sooner only closes the list
    const QRect item = list.view()->visualRect(list.model()->index(2, 0));
    QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(PumpUntil([&] { return f.Port().PortName() == "COM3"; }));
    PumpFor(50);
    EXPECT_EQ(f.focusWidget(), f.PrinterPaper);
    EXPECT_FALSE(list.view()->isVisible());
}

TEST_F(PrinterFormTest, PortListEntriesAre13PixelsHighOnThePanelsColour) {
    Settings("[Interface]\nPort=COM1\n");
    TPrinterForm& f = Open();
    QComboBox& list = *f.InterfacePortComboBox;
    list.showPopup();
    ASSERT_TRUE(PumpUntil([&] { return list.view()->isVisible(); }));
    const QColor panel = f.FrontPanel->palette().color(QPalette::Window);
    for (int i = 0; i < list.count(); ++i)
        EXPECT_EQ(list.view()->visualRect(list.model()->index(i, 0)).height(), 13) << i;
    // An entry that is not the current one shows the panel's colour around its text.
    const int other = list.currentIndex() == 1 ? 2 : 1;
    const QRect item = list.view()->visualRect(list.model()->index(other, 0));
    const QImage shown = list.view()->viewport()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(item.right() - 2, item.center().y()), panel);
    list.hidePopup();
    EXPECT_EQ(list.palette().color(QPalette::Button), panel);
    EXPECT_EQ(list.palette().color(QPalette::Base), panel);
}

// The arrow at the button's right edge (margin 0), the caption right of centre and
// ending 4 pixels left of it.
TEST_F(PrinterFormTest, AdvPictureSitsAtTheRightEdgeRightOfTheCaption) {
    Settings("[Interface]\nPort=COM1\n");
    TPrinterForm& f = Open();
    QToolButton& adv = *f.AdvanceButton;
    const QImage button = adv.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage arrow = adv.icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    // The columns the arrow's red fills, in the picture and on the button.
    const auto redColumns = [](const QImage& image) {
        int first = image.width(), last = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == QColor(255, 0, 0)) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::pair(first, last);
    };
    const auto [arrowFirst, arrowLast] = redColumns(arrow);
    ASSERT_GE(arrowLast, 0);
    const auto [first, last] = redColumns(button);
    EXPECT_EQ(first, adv.width() - 16 + arrowFirst);
    EXPECT_EQ(last, adv.width() - 16 + arrowLast);
    // The caption's dark pixels, left of the picture.
    int textFirst = adv.width(), textLast = -1;
    const QColor text = adv.palette().color(QPalette::ButtonText);
    for (int y = 2; y < adv.height() - 2; ++y)
        for (int x = 2; x < adv.width() - 16; ++x)
            if (qGray(button.pixel(x, y)) < 100 && button.pixelColor(x, y) != QColor(255, 0, 0)) {
                textFirst = std::min(textFirst, x);
                textLast = std::max(textLast, x);
            }
    ASSERT_GE(textLast, 0) << "no caption";
    (void)text;
    EXPECT_LE(textLast, adv.width() - 16 - 4);
    EXPECT_GE(textLast, adv.width() - 16 - 4 - 3);
    EXPECT_GT(textFirst, adv.width() / 4);
}

TEST_F(PrinterFormTest, TheListOffersTheAdaptersPresentEachTimeItOpens) {
    Settings("[Interface]\nPort=COM1\n");
    LinkCom(1, pty.SlavePath());
    TPrinterForm& f = Open();
    QComboBox& list = *f.InterfacePortComboBox;
    EXPECT_EQ(list.count(), 9);
    EXPECT_EQ(list.itemData(2, Qt::ToolTipRole).toString().toStdString(),
              "COM3 (" + (dev / "ttyS2").string() + ")");

    // An adapter is plugged in while the program runs.
    TPty adapter;
    fs::create_directories(dev / "serial" / "by-id");
    fs::create_symlink(adapter.SlavePath(),
                       dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A1-if00-port0");
    list.showPopup();
    ASSERT_EQ(list.count(), 10);
    const std::string device = fs::canonical(adapter.SlavePath()).string();
    EXPECT_EQ(list.itemText(9).toStdString(),
              "FTDI FT232R USB UART A1 (" + fs::path(device).filename().string() + ")");
    EXPECT_EQ(list.itemData(9, Qt::ToolTipRole).toString().toStdString(),
              (dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A1-if00-port0").string() +
                  " (" + device + ")");
    EXPECT_EQ(list.currentIndex(), 0); // the port in use stays chosen
    list.hidePopup();

    Choose(9);
    EXPECT_EQ(f.Port().PortName(),
              (dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A1-if00-port0").string());
    ASSERT_TRUE(PumpUntil([&] { return StatusText().find("connected") != std::string::npos; }));
    // The entry's name already says which device it is.
    EXPECT_EQ(StatusText(), "FTDI FT232R USB UART A1 (" + fs::path(device).filename().string() +
                                ") \u00b7 9600 baud \u00b7 connected");
    EXPECT_EQ(f.Port().Status().Device, device);
    EXPECT_EQ(f.InterfacePortStatus->text().toStdString(), StatusText()); // it fits
    adapter.Write("\x1b\xf7\x2b\n");
    EXPECT_TRUE(PumpUntil([&] { return f.BytesProcessed() == 4; }));
}

TEST_F(PrinterFormTest, AFailedPickSaysWhyAndIsNotShownAsChosen) {
    Settings("[Interface]\nPort=COM1\n");
    LinkCom(1, pty.SlavePath());
    TPty held;
    LinkCom(5, held.SlavePath());
    const TPortHandle other = PortOpen(held.SlavePath()); // another program has COM5
    ASSERT_NE(other, kInvalidPort);
    TPrinterForm& f = Open();
    ASSERT_TRUE(PumpUntil([&] { return StatusText().find("connected") != std::string::npos; }));

    struct Case {
        int index;
        TPortFault fault;
        std::string words;
    };
    const Case cases[] = {{3, TPortFault::NotFound, "failed: not found"},
                          {4, TPortFault::Busy, "failed: in use by another program"}};
    for (const auto& c : cases) {
        watcher.Messages.clear();
        Choose(c.index);
        const std::string name = "COM" + std::to_string(c.index + 1);
        ASSERT_TRUE(PumpUntil([&] { return !watcher.Messages.empty(); }, kWindowEventLimitMs));
        EXPECT_EQ(watcher.Messages[0].toStdString(), PortOpenMessage(name, c.fault));
        ASSERT_TRUE(PumpUntil([&] { return StatusText().find(c.words) != std::string::npos; }))
            << StatusText();
        EXPECT_EQ(f.InterfacePortComboBox->currentIndex(), -1) << name;
        EXPECT_EQ(f.Port().Handle(), kInvalidPort);
    }
    // Once the other program lets go, picking COM5 again opens it.
    PortClose(other);
    watcher.Messages.clear();
    Choose(4);
    EXPECT_TRUE(watcher.Messages.empty());
    EXPECT_EQ(f.InterfacePortComboBox->currentText(), "COM5");
    ASSERT_TRUE(PumpUntil([&] { return StatusText().find("connected") != std::string::npos; }));
}

TEST_F(PrinterFormTest, ARefusedRateIsShownInTheBoxAndTheStatusBar) {
    Settings("[Interface]\nPort=COM1\nBaud=0\n");
    LinkCom(1, pty.SlavePath());
    TPrinterForm& f = Open();
    EXPECT_EQ(watcher.Messages,
              std::vector<QString>{QString::fromStdString(PortBaudMessage("COM1", 0))});
    ASSERT_TRUE(PumpUntil([&] { return StatusText().find("refused") != std::string::npos; }));
    EXPECT_NE(f.Port().Handle(), kInvalidPort);
}

TEST_F(PrinterFormTest, TheWheelOverTheClosedListChangesNothing) {
    TPty second;
    LinkCom(3, pty.SlavePath());
    LinkCom(4, second.SlavePath());
    Settings("[Interface]\nPort=COM3\n");
    TPrinterForm& f = Open();
    const TPortHandle first = f.Port().Handle();
    ASSERT_NE(first, kInvalidPort);
    QComboBox* list = f.InterfacePortComboBox;
    const QPoint at = list->rect().center();
    for (const int delta : {-120, -120, 120, -360}) {
        QWheelEvent wheel(at, list->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
    }
    PumpFor(20);
    EXPECT_EQ(list->currentText(), "COM3");
    EXPECT_EQ(f.Port().PortName(), "COM3");
    EXPECT_EQ(f.Port().Handle(), first);
}

// Unplugging the adapter and plugging it back while the window runs: the port is
// a symlink (as /dev/serial/by-id names are) re-pointed at a new pty.
TEST_F(PrinterFormTest, UnplugShowsWaitingAndReplugGoesOnWithoutAMessage) {
    const fs::path link = dev / "serial" / "by-id" / "usb-Lumetra_Adapter-if00-port0";
    fs::create_directories(link.parent_path());
    auto first = std::make_unique<TPty>();
    fs::create_symlink(first->SlavePath(), link);
    Settings("[Interface]\nPort=" + link.string() + "\n");
    TPrinterForm& f = Open();
    // The status texts in the order they were shown: each one the label is given.
    TToolTipLog seen(*f.InterfacePortStatus);
    const std::vector<std::uint8_t> before = Lines(3), after = Lines(5);
    first->Write(before);
    ASSERT_TRUE(PumpUntil([&] { return f.BytesProcessed() == before.size(); }));
    // The entry by its friendly name and the device's own name.
    const std::string name = f.InterfacePortComboBox->currentText().toStdString();
    EXPECT_EQ(name, "Lumetra Adapter (" + fs::path(first->SlavePath()).filename().string() + ")");

    first.reset(); // unplugged: the pty hangs up and its link goes
    fs::remove(link);
    ASSERT_TRUE(PumpUntil([&] { return StatusText().find("waiting") != std::string::npos; }));
    EXPECT_EQ(f.InterfacePortComboBox->currentText().toStdString(), name); // still the port in use
    TPty second;
    fs::create_symlink(second.SlavePath(), link);
    ASSERT_TRUE(PumpUntil([&] { return StatusText().find("connected") != std::string::npos; }));
    second.Write(after);
    ASSERT_TRUE(PumpUntil([&] { return f.BytesProcessed() == before.size() + after.size(); }));
    PumpFor(40);
    std::vector<std::uint8_t> all = before;
    all.insert(all.end(), after.begin(), after.end());
    EXPECT_EQ(OnScreen(f), Rendered(all)); // nothing lost, nothing twice
    EXPECT_TRUE(watcher.Messages.empty()); // quiet
    const std::string dot = " \u00b7 ";
    ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen.Texts);
    const std::string connected = dot + "9600 baud" + dot + "connected";
    EXPECT_EQ(seen[0].substr(0, name.size()), name);
    EXPECT_EQ(seen[0].substr(seen[0].size() - connected.size()), connected);
    EXPECT_EQ(seen[1].substr(seen[1].rfind(dot) + dot.size()), "waiting for the device");
    EXPECT_EQ(seen[2].substr(0, name.size()), name);
    EXPECT_EQ(seen[2].substr(seen[2].size() - connected.size()), connected);
    EXPECT_EQ(f.Port().Status().Device, fs::canonical(second.SlavePath()).string());
}

// Counts the paint events a widget receives.
class TPaintCounter final : public QObject {
  public:
    explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

// The paper on screen follows the stream: every line that arrives repaints the
// view within a frame or so. (grab() renders the view whether or not it asked to
// be repainted, so this counts the view's own paint events.)
TEST_F(PrinterFormTest, EachLineThatArrivesRepaintsThePaper) {
    TPrinterForm& f = OpenOnPty();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    TPaintCounter paints(f.PrinterPaper);
    PumpFor(100); // the first frame
    for (int line = 0; line < 4; ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        const int before = paints.Count;
        Send({27, 0xF7, 43, 44, 10});
        EXPECT_TRUE(PumpUntil([&] { return paints.Count > before; }, kWindowEventLimitMs));
        PumpFor(50); // past the frame, so that the next line asks anew
    }
}

// What the screen itself shows, not a fresh rendering of the view: the view
// scrolls the pixels already on screen and paints only the rows a line brings,
// so every row of the window's own pixels must match the paper as lines of every
// height arrive, in bursts and one by one, the ring wrapping round, and after a
// clear. (Offscreen this reads the window's backing store; on X11 the window.)
TEST_F(PrinterFormTest, TheScreenShowsThePaperWhileLinesScrollIt) {
    TPrinterForm& f = OpenOnPty();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const auto screen = [&] {
        const QPoint at = f.PrinterPaper->mapTo(&f, QPoint(0, 0));
        return f.screen()
            ->grabWindow(f.winId(), at.x(), at.y(), f.PrinterPaper->width(),
                         f.PrinterPaper->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    std::vector<std::uint8_t> sent;
    const auto line = [](std::uint8_t height, int n) {
        std::vector<std::uint8_t> bytes = {27, height};
        for (int i = 0; i < 3 + n % 18; ++i)
            bytes.push_back(static_cast<std::uint8_t>(33 + (n * 7 + i * 13) % 60));
        bytes.push_back(10);
        return bytes;
    };
    struct TStep {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool shows = true; // characters show with the line feed that ends their line
    };
    std::vector<TStep> steps;
    std::vector<std::uint8_t> burst;
    for (int n = 0; n < 30; ++n) {
        const auto l = line(0xF7, n);
        burst.insert(burst.end(), l.begin(), l.end());
    }
    steps.push_back({"a burst that wraps the ring", burst});
    for (int n = 0; n < 8; ++n)
        steps.push_back({"one line at a time", line(static_cast<std::uint8_t>(0xF0 + n), n)});
    steps.push_back({"characters without a line feed", {0x41, 0x42, 0x43}, false});
    steps.push_back({"and the line feed", {10}});
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.name);
        const QImage before = Rendered(sent);
        sent.insert(sent.end(), step.bytes.begin(), step.bytes.end());
        Send(step.bytes);
        const QImage expected = step.shows ? Rendered(sent) : before;
        EXPECT_TRUE(PumpUntil([&] { return screen() == expected; }, kWindowEventLimitMs));
    }
    // A clear comes from the window, not from the port: the frame timer shows it.
    QTest::mouseDClick(f.PrinterPaper, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(PumpUntil([&] { return screen() == Rendered({}); }, kWindowEventLimitMs));
    const std::vector<std::uint8_t> after = line(0xF7, 3);
    Send(after);
    EXPECT_TRUE(PumpUntil([&] { return screen() == Rendered(after); }, kWindowEventLimitMs));
}

TEST_F(PrinterFormTest, DoubleClickClearsAndTheColumnIsKept) {
    Settings("[Interface]\nPort=/dev/lumetra-none\n");
    TPrinterForm& f = Open();
    for (std::uint8_t b : {27, 0xF7, 0x2B, 0x2C})
        f.ProcessByte(b);
    QTest::mouseDClick(f.PrinterPaper, Qt::LeftButton, {}, QPoint(100, 100));
    PumpFor(40);
    const QImage blank = Rendered({});
    EXPECT_EQ(OnScreen(f), blank);
    EXPECT_EQ(f.Stream().State().ColumnX, 34);
    f.ProcessByte(0x2D);
    f.ProcessByte(10);
    PumpFor(40);
    // C lands in the third cell of the bottom band.
    EXPECT_EQ(OnScreen(f), Rendered({27, 0xF7, 0x20, 0x20, 0x2D, 10}));
}

TEST_F(PrinterFormTest, AdvScrollsTheLineAndLeavesTheState) {
    Settings("[Interface]\nPort=/dev/lumetra-none\n");
    TPrinterForm& f = Open();
    for (std::uint8_t b : {27, 0xF2, 0x2B})
        f.ProcessByte(b);
    QTest::mouseClick(f.AdvanceButton, Qt::LeftButton);
    PumpFor(40);
    EXPECT_EQ(f.Stream().State().LineDots, 3);
    EXPECT_EQ(f.Stream().State().ColumnX, 17);
    EXPECT_EQ(OnScreen(f), Rendered({27, 0xF2, 0x2B, 27, 0xF7})); // the same 8-dot scroll
}

TEST_F(PrinterFormTest, SaveDialogRightClickSavesTheBitmapTheRenderToolMakes) {
    TPrinterForm& f = OpenOnPty();
    const std::vector<std::uint8_t> bytes = Listing();
    Send(bytes);

    const QString target = QString::fromStdString((dir / "paper").string()); // the suffix is added
    QStringList offered;
    const auto look = [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Save Printer Image");
        EXPECT_EQ(dialog.nameFilters().value(0), "Windows Bitmap (*.bmp)");
        EXPECT_EQ(dialog.selectedNameFilter(), "Windows Bitmap (*.bmp)");
        EXPECT_EQ(dialog.defaultSuffix(), "bmp");
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        offered << dialog.findChild<QLineEdit*>("fileNameEdit")->text();
    };
    const auto rightClick = [&] {
        QTest::mouseClick(f.PrinterPaper, Qt::RightButton, {}, QPoint(5, 5));
    };
    // Other buttons do nothing (a dialog would be an unexpected one).
    QTest::mouseClick(f.PrinterPaper, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(f.PrinterPaper, Qt::MiddleButton, {}, QPoint(5, 5));
    EXPECT_EQ(f.Export().SavesEnded(), 0u);
    EXPECT_TRUE(f.FImageFileName.isEmpty());
    ASSERT_TRUE(test::SaveThroughDialog(watcher, f.Export(), rightClick, {{}, target}, look));
    ASSERT_EQ(f.FImageFileName, target + ".bmp");

    std::ofstream((dir / "in.bin").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const std::string cmd = std::string("\"") + LUMETRA_RENDER_EXE + "\" \"" +
                            (dir / "in.bin").string() + "\" \"" + (dir / "render.bmp").string() +
                            "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    QFile saved(f.FImageFileName), rendered(QString::fromStdString((dir / "render.bmp").string()));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    ASSERT_TRUE(rendered.open(QIODevice::ReadOnly));
    const QByteArray a = saved.readAll(), b = rendered.readAll();
    EXPECT_EQ(a.size(), b.size());
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) {
            ADD_FAILURE() << "first difference at byte " << i;
            break;
        }

    // The second save offers the name of the first.
    TSaveAnswer cancel;
    cancel.Cancel = true;
    ASSERT_TRUE(test::SaveThroughDialog(watcher, f.Export(), rightClick, cancel, look));
    // The first save offers a dated name, the next one the name last used.
    ASSERT_EQ(offered.size(), 2);
    EXPECT_TRUE(QRegularExpression("^printout-\\d{4}-\\d\\d-\\d\\d-\\d{4}\\.bmp$")
                    .match(offered[0])
                    .hasMatch())
        << offered[0].toStdString();
    EXPECT_EQ(offered[1], "paper.bmp");
}

TEST_F(PrinterFormTest, SaveDialogFailureIsShownAndTheProgramGoesOn) {
    Settings("[Interface]\nPort=/dev/lumetra-none\n");
    TPrinterForm& f = Open();
    watcher.Messages.clear();
    const QString target = QString::fromStdString((dir / "missing" / "paper.bmp").string());
    ASSERT_TRUE(test::SaveThroughDialog(
        watcher, f.Export(),
        [&] { QTest::mouseClick(f.PrinterPaper, Qt::RightButton, {}, QPoint(5, 5)); },
        {{}, target}));
    ASSERT_EQ(watcher.Messages.size(), 1u);
    EXPECT_TRUE(watcher.Messages.front().contains(target))
        << watcher.Messages.front().toStdString();
    EXPECT_TRUE(f.isVisible());
    f.ProcessByte(0x2B); // still working
    EXPECT_EQ(f.Stream().State().ColumnX, 17);
}

TEST_F(PrinterFormTest, AFailedSettingsWriteAtExitIsShownAndTeardownGoesOn) {
    const fs::path lost = dir / "gone" / "lumetra-printer.ini";
    fs::create_directories(lost.parent_path());
    std::ofstream(lost) << "[Interface]\nPort=" << pty.SlavePath() << "\n";
    settings = lost;
    TPrinterForm& f = Open();
    ASSERT_NE(f.Port().Handle(), kInvalidPort);
    fs::remove_all(lost.parent_path());
    Close();
    EXPECT_EQ(watcher.Messages,
              std::vector<QString>{QString::fromStdString("Unable to write to " + lost.string())});
    const TPortHandle again = PortOpen(pty.SlavePath()); // the port was still closed
    EXPECT_NE(again, kInvalidPort);
    PortClose(again);
}

TEST_F(PrinterFormTest, ClosingWhileBytesKeepArrivingEndsCleanly) {
    TPrinterForm& f = OpenOnPty();
    ::fcntl(pty.Master(), F_SETFL, O_NONBLOCK);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const std::vector<std::uint8_t> bytes = Listing();
        while (!stop)
            if (::write(pty.Master(), bytes.data(), bytes.size()) < 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
    ASSERT_TRUE(PumpUntil([&] { return f.BytesProcessed() > 2000; }));
    QTest::keyClick(&f, Qt::Key_Escape);
    form.reset(); // teardown: reader stopped, then the port closed
    const TPortHandle again = PortOpen(pty.SlavePath());
    EXPECT_NE(again, kInvalidPort);
    PortClose(again);
    stop = true;
    writer.join();
}

namespace {

std::vector<std::uint8_t> Lines(int count) {
    std::vector<std::uint8_t> s;
    for (int i = 0; i < count; ++i) {
        s.insert(s.end(), {27, 0xF7});
        for (int c = 0; c < 4 + i % 16; ++c)
            s.push_back(static_cast<std::uint8_t>(33 + (i * 3 + c) % 63));
        s.push_back(10);
    }
    return s;
}

} // namespace

class PrintButtonTest : public PrinterFormTest {
  protected:
    // The window on the pty, its printer set to a 600-dpi A4 PDF file.
    void OpenForPdf() {
        OpenOnPty();
        pdf = QString::fromStdString((dir / "printed.pdf").string());
        QPrinter& printer = form->Printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setResolution(600);
        printer.setPageSize(QPageSize(QPageSize::A4));
    }
    void Press() { QTest::mouseClick(form->PrintButton, Qt::LeftButton); }
    // What a user does in the dialog to print to a file: pick "Print to File
    // (PDF)" among the printers and give the name.
    static void ChooseFile(QWidget* dialog, const QString& file) {
        auto* printers = dialog->findChild<QComboBox*>("printers");
        ASSERT_NE(printers, nullptr);
        const int toFile = printers->findText("Print to File (PDF)");
        ASSERT_GE(toFile, 0);
        printers->setCurrentIndex(toFile);
        auto* name = dialog->findChild<QLineEdit*>("filename");
        ASSERT_NE(name, nullptr);
        name->setText(file);
    }
    QString pdf;
};

TEST_F(PrintButtonTest, ConfirmedPrintsWhatArrivesWhileDownAndTheSameAsTheRenderTool) {
    OpenForPdf();
    Send(Lines(3)); // before the document: never printed
    const std::vector<std::uint8_t> held = Lines(2), printed = Lines(70);
    bool dialogSeen = false;
    watcher.OnDialog = [&](QWidget* w) {
        auto* dialog = qobject_cast<QPrintDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialogSeen = true;
        EXPECT_EQ(form->Printer().docName(), "Korvale Lumetra Thermal Printer");
        ChooseFile(dialog, pdf);
        // The reader is suspended while the dialog is open: these bytes wait in
        // the pty's queue, unread.
        const std::uint64_t before = form->BytesProcessed();
        pty.Write(held);
        WaitQueued(pty.Holder(), held.size());
        QCoreApplication::processEvents();
        EXPECT_EQ(form->BytesProcessed(), before);
        int queued = 0;
        EXPECT_EQ(::ioctl(pty.Holder(), FIONREAD, &queued), 0);
        EXPECT_EQ(static_cast<std::size_t>(queued), held.size()) << "the reader read them";
        static_cast<QDialog*>(dialog)->accept();
    };
    Press();
    ASSERT_TRUE(dialogSeen);
    EXPECT_TRUE(form->PrintButton->isChecked());
    EXPECT_TRUE(form->Printing());
    // The held bytes come after the dialog, into the document.
    ASSERT_TRUE(PumpUntil([&] { return form->BytesProcessed() == Lines(3).size() + held.size(); }));
    Send(printed);
    Press(); // up: the document is ended and written
    EXPECT_FALSE(form->PrintButton->isChecked());
    EXPECT_FALSE(form->Printing());
    ASSERT_TRUE(QFile::exists(pdf));

    // lumetra-render --pdf of what arrived while the button was down.
    std::vector<std::uint8_t> stream = held;
    stream.insert(stream.end(), printed.begin(), printed.end());
    std::ofstream((dir / "down.bin").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()),
               static_cast<std::streamsize>(stream.size()));
    const QString reference = QString::fromStdString((dir / "reference.pdf").string());
    const std::string cmd = std::string("\"") + LUMETRA_RENDER_EXE + "\" --pdf \"" +
                            reference.toStdString() + "\" \"" + (dir / "down.bin").string() +
                            "\" \"" + (dir / "down.png").string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<QImage> got = test::PdfPages(pdf, 100), want = test::PdfPages(reference, 100);
    if (want.empty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "page " << i + 1;
}

TEST_F(PrintButtonTest, CancelCancels) {
    OpenForPdf();
    watcher.OnDialog = [&](QWidget* w) { static_cast<QDialog*>(w)->reject(); };
    Press();
    EXPECT_FALSE(form->PrintButton->isChecked());
    EXPECT_FALSE(form->Printing());
    Send(Lines(2)); // the reader was resumed
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(PrintButtonTest, AFailureToBeginPutsTheButtonBackUpAndSaysWhy) {
    OpenForPdf();
    const QString nowhere = QString::fromStdString((dir / "missing" / "out.pdf").string());
    form->Printer().setOutputFileName(nowhere);
    // Confirm without the dialog's own checks, so the begin itself fails.
    watcher.OnDialog = [&](QWidget* w) {
        ChooseFile(w, nowhere);
        static_cast<QDialog*>(w)->done(QDialog::Accepted);
    };
    Press();
    ASSERT_TRUE(PumpUntil([&] { return !watcher.Messages.empty(); }, kWindowEventLimitMs));
    EXPECT_TRUE(watcher.Messages.back().contains("Printing could not be started on " + nowhere))
        << watcher.Messages.back().toStdString();
    EXPECT_FALSE(form->PrintButton->isChecked());
    EXPECT_FALSE(form->Printing());
    Send(Lines(1));
}

TEST_F(PrintButtonTest, ClosingTheWindowWithTheButtonDownDiscardsTheDocument) {
    OpenForPdf();
    watcher.OnDialog = [&](QWidget* w) {
        ChooseFile(w, pdf);
        static_cast<QDialog*>(w)->accept();
    };
    Press();
    ASSERT_TRUE(form->Printing());
    Send(Lines(10));
    Close();
    EXPECT_FALSE(QFile::exists(pdf));
}

// How long a job may take to come out of a CUPS queue: cups-pdf converts one job
// at a time, and the queue is shared with other tests and programs, so on a
// loaded machine this is minutes (the test's own limit is five).
constexpr int kCupsJobLimitMs = 240000;

// Printing to a real CUPS queue through the same path as the Print button.
// scripts/test sets up a cups-pdf queue and names it in LUMETRA_CUPS_QUEUE, and its
// output folder in LUMETRA_CUPS_PDF_DIR; there a skip fails the run.
TEST_F(PrintButtonTest, PrintsToARealCupsQueue) {
    const QString queue = qEnvironmentVariable("LUMETRA_CUPS_QUEUE");
    const QString outDir = qEnvironmentVariable("LUMETRA_CUPS_PDF_DIR");
    if (queue.isEmpty() || outDir.isEmpty())
        GTEST_SKIP() << "no CUPS queue named in LUMETRA_CUPS_QUEUE and LUMETRA_CUPS_PDF_DIR";
    OpenOnPty();
    form->Printer().setOutputFormat(QPrinter::NativeFormat);
    form->Printer().setPrinterName(queue);
    // cups-pdf names its files after the job's title, the window caption: a title of
    // this test's own tells its job from those of other tests on the same queue.
    const QString tag = QStringLiteral("Korvale-cups-%1").arg(::getpid());
    form->setWindowTitle(tag);
    watcher.OnDialog = [&](QWidget* w) { static_cast<QDialog*>(w)->accept(); };
    Press();
    ASSERT_TRUE(form->Printing());
    const int linesPerPage =
        form->Printer().height() / MulDiv(24, form->Printer().resolution(), 125);
    Send(Lines(linesPerPage + 5)); // onto a second page
    Press();
    ASSERT_FALSE(form->Printing());

    // The file shows up while cups-pdf is still writing it: wait until it reads
    // as a whole document.
    QString found;
    QByteArray info;
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (const QFileInfo& f : QDir(outDir).entryInfoList({"*.pdf"}, QDir::Files))
                if (f.fileName().contains(tag) && f.size() > 0)
                    found = f.filePath();
            if (found.isEmpty())
                return false;
            QProcess pdfinfo;
            pdfinfo.start("pdfinfo", {found});
            pdfinfo.waitForFinished();
            info = pdfinfo.readAllStandardOutput();
            return pdfinfo.exitCode() == 0 && info.contains("Pages:");
        },
        kCupsJobLimitMs))
        << "no whole PDF from the queue in " << outDir.toStdString();
    EXPECT_TRUE(info.contains("Pages:           2")) << info.toStdString();
    // The queue's folder is outside the build tree: leave nothing there.
    EXPECT_TRUE(QFile::remove(found));
}

// Pressing and releasing Print with nothing arriving in between ejects no blank
// sheet: the empty document is discarded, to a file or to a queue.
TEST_F(PrintButtonTest, AnEmptyDocumentIsDiscardedNotPrinted) {
    OpenForPdf();
    watcher.OnDialog = [&](QWidget* w) {
        ChooseFile(w, pdf);
        static_cast<QDialog*>(w)->accept();
    };
    Press();
    ASSERT_TRUE(form->Printing());
    form->AdvanceButtonClick(); // paper moves, nothing is drawn
    Press();
    EXPECT_FALSE(form->Printing());
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(form->StatusBar->currentMessage().contains("no page was printed"))
        << form->StatusBar->currentMessage().toStdString();

    const QString queue = qEnvironmentVariable("LUMETRA_CUPS_QUEUE");
    const QString outDir = qEnvironmentVariable("LUMETRA_CUPS_PDF_DIR");
    if (queue.isEmpty() || outDir.isEmpty())
        GTEST_SKIP() << "no CUPS queue named in LUMETRA_CUPS_QUEUE and LUMETRA_CUPS_PDF_DIR";
    // The dialog keeps the user's last choice: pick the queue in it.
    watcher.OnDialog = [&](QWidget* w) {
        auto* printers = w->findChild<QComboBox*>("printers");
        ASSERT_NE(printers, nullptr);
        ASSERT_GE(printers->findText(queue), 0);
        printers->setCurrentIndex(printers->findText(queue));
        static_cast<QDialog*>(w)->accept();
    };
    // cups-pdf names its files after the job's title, the window caption: names
    // of this test's own tell its jobs from those of other tests on the queue.
    const QString tag = QStringLiteral("lumetra-empty-%1").arg(::getpid());
    const auto printed = [&](const QString& title) {
        QStringList files;
        for (const QFileInfo& f : QDir(outDir).entryInfoList({"*.pdf"}, QDir::Files))
            if (f.fileName().contains(title))
                files << f.filePath();
        return files;
    };
    form->setWindowTitle(tag + "-blank");
    Press();
    ASSERT_TRUE(form->Printing());
    Press();
    EXPECT_FALSE(form->Printing());
    // A document with something in it, queued after: once it is out, the blank one
    // would have been too.
    form->setWindowTitle(tag + "-full");
    Press();
    ASSERT_TRUE(form->Printing());
    Send(Lines(2));
    Press();
    ASSERT_TRUE(PumpUntil([&] { return !printed(tag + "-full").isEmpty(); }, kCupsJobLimitMs))
        << "no PDF from the queue in " << outDir.toStdString();
    EXPECT_EQ(printed(tag + "-blank"), QStringList());
    EXPECT_FALSE(QFile::exists(pdf));
    PumpFor(500); // let cups-pdf finish writing, then leave nothing in its folder
    for (const QString& f : printed(tag))
        QFile::remove(f);
}

// Bytes that reached the port just before a Print release, a port switch or a
// close go where they would have gone had the reader handed each one over at
// once, not where the next moment puts them (or nowhere).
namespace {

// Waits until `count` bytes wait in the pty's queue (`holder` is the test's own
// descriptor of the far end), without serving the window's events: by then
// they have reached the port. Gives up after two seconds.
void WaitQueued(int holder, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int queued = 0;
    while (std::chrono::steady_clock::now() < end &&
           (::ioctl(holder, FIONREAD, &queued) != 0 || static_cast<std::size_t>(queued) < count))
        std::this_thread::yield();
}

std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(PrintButtonTest, BytesJustBeforeTheReleaseAreOnThePrintedPage) {
    OpenForPdf();
    watcher.OnDialog = [&](QWidget* w) {
        ChooseFile(w, pdf);
        static_cast<QDialog*>(w)->accept();
    };
    Press();
    ASSERT_TRUE(form->Printing());
    const std::vector<std::uint8_t> printed = Lines(4), last = Lines(3);
    Send(printed);
    pty.Write(last);
    WaitQueued(pty.Holder(), last.size());
    Press(); // released at once
    ASSERT_FALSE(form->Printing());
    EXPECT_EQ(form->BytesProcessed(), printed.size() + last.size());

    std::ofstream((dir / "down.bin").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(Joined(printed, last).data()),
               static_cast<std::streamsize>(printed.size() + last.size()));
    const QString reference = QString::fromStdString((dir / "reference.pdf").string());
    const std::string cmd = std::string("\"") + LUMETRA_RENDER_EXE + "\" --pdf \"" +
                            reference.toStdString() + "\" \"" + (dir / "down.bin").string() +
                            "\" \"" + (dir / "down.png").string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<QImage> got = test::PdfPages(pdf, 100), want = test::PdfPages(reference, 100);
    if (want.empty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "page " << i + 1;
}

TEST_F(PrinterFormTest, BytesJustBeforeAPortSwitchAreOnThePaper) {
    TPty other;
    LinkCom(2, pty.SlavePath());
    LinkCom(3, other.SlavePath());
    Settings("[Interface]\nPort=COM2\n");
    TPrinterForm& f = Open();
    const std::vector<std::uint8_t> first = Lines(3), last = Lines(2);
    Send(first);
    pty.Write(last);
    WaitQueued(pty.Holder(), last.size());
    Choose(2); // COM3, at once
    ASSERT_EQ(f.Port().PortName(), "COM3");
    EXPECT_EQ(f.BytesProcessed(), first.size() + last.size());
    EXPECT_EQ(OnScreen(f), Rendered(Joined(first, last)));
}

TEST_F(PrinterFormTest, BytesJustBeforeACloseAreInTheHistory) {
    OpenOnPty();
    const std::vector<std::uint8_t> first = Lines(3), last = Lines(2);
    Send(first);
    pty.Write(last);
    WaitQueued(pty.Holder(), last.size());
    Close();
    // The next start finds them on the sheet of the session before.
    TPrinterForm& f = Open();
    ASSERT_NE(f.Scrollback(), nullptr);
    THistory& history = f.Scrollback()->History();
    ASSERT_NE(history.Source(), nullptr);
    const THistoryIndex& index = history.Index();
    ASSERT_TRUE(PumpUntil([&] { return index.SheetCount() >= 2; }));
    EXPECT_EQ(SheetBytes(index, *history.Source(), index.SheetCount() - 2), Joined(first, last));
}
