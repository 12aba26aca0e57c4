// The Windows window on a real Win32 serial handle. Run by wine_port_host, which
// maps COM5 to a pseudo-terminal and writes into it the bytes this program asks
// for with a "WRITE hex" line, as a calculator on the line would.
#include "app/window/PrinterUnit.h"
#include "qtimage/PaperImage.h"
#include "support/PrintedPaper.h"
#include "support/QtHelpers.h"
#include "support/SaveDialogFill.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPrinterInfo>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace lumetra;
using namespace lumetra::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPort = "COM5";

std::vector<std::uint8_t> Listing() {
    std::vector<std::uint8_t> s;
    const std::vector<std::vector<std::uint8_t>> lines = {
        {0x3B, 0x3D, 0x3A, 0x32, 0x20, 0x21, 0x22}, {0x2B, 0x2C, 0x2D}, {0x24, 0x47, 0x25, 0x54}};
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

// Asks wine_port_host to write `bytes` into the far end of COM5.
void WriteToLine(const std::vector<std::uint8_t>& bytes) {
    std::string line = "WRITE ";
    for (auto b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        line += hex;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class WindowOnWine : public ::testing::Test {
  protected:
    WindowOnWine() {
        dir = fs::temp_directory_path() /
              ("lumetra-wine-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        settings = dir / "lumetra-printer.ini";
        std::ofstream(settings) << "[Interface]\nPort=" << kPort << "\n";
    }
    ~WindowOnWine() override {
        form.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    TPrinterForm& Open() {
        form = std::make_unique<TPrinterForm>(settings);
        form->show();
        return *form;
    }
    // What the window says of its port, and what it told the user: the reason a
    // test that needs the line did not get it.
    std::string PortReport() const {
        std::string report =
            "status \"" + form->InterfacePortStatus->toolTip().toStdString() + "\"";
        for (const QString& message : watcher.Messages)
            report += "; message \"" + message.toStdString() + "\"";
        return report;
    }
    void Send(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(form->Port().Status().State, TPortState::Connected) << PortReport();
        const std::uint64_t before = form->BytesProcessed();
        WriteToLine(bytes);
        ASSERT_TRUE(PumpUntil([&] { return form->BytesProcessed() == before + bytes.size(); }))
            << "got " << form->BytesProcessed() - before << " of " << bytes.size() << " bytes; "
            << PortReport();
    }
    std::string SettingsText() const {
        std::ifstream in(settings);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    TModalWatcher watcher;
    fs::path dir, settings;
    std::unique_ptr<TPrinterForm> form;
};

} // namespace

TEST_F(WindowOnWine, BytesOnTheComPortAppearOnThePaperAsTheRendererDrawsThem) {
    TPrinterForm& f = Open();
    EXPECT_EQ(f.InterfacePortComboBox->currentText(), kPort) << PortReport();
    const std::vector<std::uint8_t> bytes = Listing();
    Send(bytes);
    ASSERT_TRUE(PumpUntil([&] {
        return f.PrinterPaper->grab().toImage().convertToFormat(QImage::Format_RGB32) ==
               Rendered(bytes);
    }));
}

TEST_F(WindowOnWine, TheSaveDialogWritesTheBitmapOfThePaper) {
    TPrinterForm& f = Open();
    const std::vector<std::uint8_t> bytes = Listing();
    Send(bytes);
    const QString target = QString::fromStdWString((dir / "paper").wstring());
    ASSERT_TRUE(SaveThroughDialog(
        watcher, f.Export(),
        [&] { QTest::mouseClick(f.PrinterPaper, Qt::RightButton, {}, QPoint(5, 5)); }, {{}, target},
        [](QFileDialog& dialog) { EXPECT_EQ(dialog.windowTitle(), "Save Printer Image"); }));
    ASSERT_EQ(QDir::toNativeSeparators(f.FImageFileName),
              QDir::toNativeSeparators(target + ".bmp"));
    const QImage saved(f.FImageFileName, "BMP");
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), Rendered(bytes));
}

// With no printer set up the system's print dialog may not even open; either way
// the button comes back up and the reader reads again.
TEST_F(WindowOnWine, CancellingTheSystemPrintDialogPutsTheButtonBackUp) {
    TPrinterForm& f = Open();
    std::atomic<bool> stop{false}, closedOne{false};
    // The native dialog runs its own modal loop: close it from outside, as a user would.
    std::thread closer([&] {
        std::pair<DWORD, std::atomic<bool>*> ctx{GetCurrentProcessId(), &closedOne};
        while (!stop) {
            EnumWindows(
                [](HWND w, LPARAM arg) -> BOOL {
                    auto* ctx = reinterpret_cast<std::pair<DWORD, std::atomic<bool>*>*>(arg);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(w, &pid);
                    char cls[64] = {};
                    GetClassNameA(w, cls, sizeof cls);
                    if (pid == ctx->first && IsWindowVisible(w) && std::string(cls) == "#32770") {
                        PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
                        *ctx->second = true;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&ctx));
            Sleep(100);
        }
    });
    QTest::mouseClick(f.PrintButton, Qt::LeftButton);
    stop = true;
    closer.join();
    std::printf("note: the system print dialog %s\n",
                closedOne ? "opened and was cancelled" : "did not open (no printer)");
    EXPECT_FALSE(f.PrintButton->isChecked());
    EXPECT_FALSE(f.Printing());
    Send(Listing()); // the reader was resumed
}

// Run where Wine sees no printer (its print spooler finds no CUPS server): Print
// and Ctrl+P say so in the status bar instead of doing nothing, the button comes
// back up, no dialog opens, and the reader reads on.
using WindowWithoutPrinter = WindowOnWine;

TEST_F(WindowWithoutPrinter, PrintAndCtrlPSaySoInTheStatusBar) {
    ASSERT_TRUE(QPrinterInfo::availablePrinterNames().isEmpty())
        << "this test needs a system without printers; it has "
        << QPrinterInfo::availablePrinterNames().join(", ").toStdString();
    TPrinterForm& f = Open();
    const QString said = QStringLiteral("No printer is installed: add one to print");
    std::atomic<bool> stop{false};
    std::atomic<int> dialogs{0};
    // Should a system dialog open after all, it is closed and counted.
    std::thread closer([&] {
        while (!stop) {
            EnumWindows(
                [](HWND w, LPARAM arg) -> BOOL {
                    DWORD pid = 0;
                    GetWindowThreadProcessId(w, &pid);
                    char cls[64] = {};
                    GetClassNameA(w, cls, sizeof cls);
                    if (pid == GetCurrentProcessId() && IsWindowVisible(w) &&
                        std::string(cls) == "#32770") {
                        PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
                        ++*reinterpret_cast<std::atomic<int>*>(arg);
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&dialogs));
            Sleep(100);
        }
    });
    QTest::mouseClick(f.PrintButton, Qt::LeftButton);
    EXPECT_FALSE(f.PrintButton->isChecked());
    EXPECT_FALSE(f.Printing());
    EXPECT_EQ(f.StatusBar->currentMessage(), said);
    Send(Listing()); // the reader was resumed, and the sheet has lines to print
    f.StatusBar->clearMessage();
    QTest::keyClick(&f, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(f.StatusBar->currentMessage(), said);
    stop = true;
    closer.join();
    EXPECT_EQ(dialogs, 0);
}

// Run with a device of the Ports class in Wine's registry that calls COM5 "USB
// Serial Port (COM5)", as an adapter's driver does: the list and the state in the
// status bar show that name, the settings keep "COM5", and after the adapter is
// pulled out and plugged in again the window reads the same port on.
using WindowWithNamedPort = WindowOnWine;

TEST_F(WindowWithNamedPort, TheListAndTheStateShowTheDevicesNameAndReconnectFollows) {
    const QString named = QStringLiteral("USB Serial Port (COM5)");
    TPrinterForm& f = Open();
    EXPECT_EQ(f.InterfacePortComboBox->currentText().toStdString(), named.toStdString())
        << PortReport();
    EXPECT_EQ(f.InterfacePortComboBox->currentData().toString().toStdString(), kPort);
    EXPECT_TRUE(f.InterfacePortStatus->toolTip().startsWith(named + QStringLiteral(" \u00b7 ")))
        << PortReport();
    EXPECT_TRUE(f.InterfacePortStatus->toolTip().endsWith(QStringLiteral("connected")))
        << PortReport();
    Send(Listing());

    std::printf("UNPLUG\n");
    std::fflush(stdout);
    ASSERT_TRUE(PumpUntil([&] {
        return f.InterfacePortStatus->toolTip() ==
               named + QStringLiteral(" \u00b7 waiting for the device");
    })) << PortReport();
    std::printf("REPLUG 0\n");
    std::fflush(stdout);
    ASSERT_TRUE(PumpUntil([&] {
        return f.InterfacePortStatus->toolTip().startsWith(named) &&
               f.InterfacePortStatus->toolTip().endsWith(QStringLiteral("connected"));
    })) << PortReport();
    EXPECT_EQ(f.Port().PortName(), kPort);
    Send(Listing());
    form->close();
    form.reset();
    EXPECT_NE(SettingsText().find(std::string("Port=") + kPort), std::string::npos)
        << SettingsText();
}

TEST_F(WindowOnWine, ClosingWritesThePortBackIntoTheSettings) {
    Open();
    form->close();
    form.reset();
    EXPECT_NE(SettingsText().find(std::string("Port=") + kPort), std::string::npos)
        << SettingsText();
}
