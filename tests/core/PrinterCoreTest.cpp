// The printer core without a window: its actions, the order in which the paper's
// listeners hear of them, the port and the reader on a real pty, and teardown.
#include "core/PrinterCore.h"
#include "journal/JournalSource.h"
#include "printout/Records.h"
#include "serial/SocketLayer.h"
#include "support/EventLoop.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <linux/sockios.h>
#include <sys/ioctl.h>

using namespace lumetra;
using lumetra::test::PumpUntil;
using lumetra::test::TPty;
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t ESC = 27, LF = 10, A = 43, B = 44;

// Writes down every event, and what the paper and the history held when it came.
struct TRecordingListener final : TPaperListener {
    explicit TRecordingListener(TPrinterCore& core) : Core(core) {}
    void PaperByte(std::uint8_t b) override { Note("byte " + std::to_string(b)); }
    void PaperAdvanced() override { Note("advance"); }
    void PaperCleared() override { Note("clear"); }
    void HandOverBegins() override { Events.push_back("hand-over"); }
    void HandOverEnds() override { Events.push_back("end"); }
    void Note(const std::string& event) {
        Events.push_back(event);
        Columns.push_back(Core.Stream().State().ColumnX);
        HistoryLines.push_back(Core.History() ? Core.History()->Index().LineCount() : 0);
    }
    TPrinterCore& Core;
    std::vector<std::string> Events;
    std::vector<int> Columns;
    std::vector<std::size_t> HistoryLines; // 0 without a history
};

// A printer that keeps what it was asked to do.
struct TRecordingDocument final : TPrinterDocument {
    bool Open = false;
    bool RefuseBegin = false;
    int Begins = 0, Ends = 0, Aborts = 0;
    std::vector<int> StripRows; // y of each strip drawn
    bool Printing() const override { return Open; }
    int PageHeight() const override { return 7000; }
    int DpiX() const override { return 600; }
    int DpiY() const override { return 600; }
    void NewPage() override {}
    void DrawStrip(const TGlyphSheet&, const TRect&, int, int y, int, int) override {
        StripRows.push_back(y);
    }
    void Begin() override {
        ++Begins;
        if (RefuseBegin)
            throw std::runtime_error("the printer is away");
        Open = true;
    }
    bool End() override {
        ++Ends;
        const bool drawn = !StripRows.empty();
        Open = false;
        StripRows.clear();
        return drawn;
    }
    void Abort() override {
        ++Aborts;
        Open = false;
        StripRows.clear();
    }
};

class PrinterCoreTest : public ::testing::Test {
  protected:
    PrinterCoreTest() {
        dir = fs::temp_directory_path() /
              ("lumetra-core-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "dev");
        settings = dir / "lumetra-printer.ini";
    }
    ~PrinterCoreTest() override {
        core.reset();
        fs::remove_all(dir);
    }
    TPrinterCore& Make(const std::string& ini) {
        std::ofstream(settings) << ini;
        core = std::make_unique<TPrinterCore>(settings, (dir / "dev").string());
        QObject::connect(core.get(), &TPrinterCore::Message,
                         [this](const std::string& text) { messages.push_back(text); });
        QObject::connect(core.get(), &TPrinterCore::Failed,
                         [this](const std::exception& e) { errors.push_back(e.what()); });
        QObject::connect(core.get(), &TPrinterCore::PortStatusChanged, [this] { ++statusCalls; });
        return *core;
    }
    // On the test's pty, started, with a listener.
    TPrinterCore& StartOnPty(const std::string& more = "") {
        TPrinterCore& c = Make("[Interface]\nPort=" + pty.SlavePath() + "\n" + more);
        listener = std::make_unique<TRecordingListener>(c);
        c.Listen(*listener);
        c.Start();
        return c;
    }
    void Send(const std::vector<std::uint8_t>& bytes) {
        const std::uint64_t before = core->BytesProcessed();
        pty.Write(bytes);
        ASSERT_TRUE(PumpUntil([&] { return core->BytesProcessed() == before + bytes.size(); }));
    }
    std::string SettingsText() const {
        std::ifstream in(settings);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path Journal() const { return dir / "lumetra-printer.journal"; }
    // The last sheet's bytes as the journal on disk holds them.
    std::vector<std::uint8_t> JournalSheetBytes() const {
        TJournalFiles files(Journal());
        const THistoryIndex index = THistoryIndex::Build(files, files.Begin());
        if (index.SheetCount() == 0)
            return {};
        return SheetBytes(index, files, index.SheetCount() - 1);
    }

    TPty pty;
    fs::path dir, settings;
    TRecordingDocument printer; // outlives the core that prints on it
    std::unique_ptr<TPrinterCore> core;
    std::unique_ptr<TRecordingListener> listener;
    std::vector<std::string> messages, errors;
    int statusCalls = 0;
};

} // namespace

TEST_F(PrinterCoreTest, EachActionReachesThePaperTheHistoryAndThenTheListenersInOrder) {
    TPrinterCore& c = Make("");
    TRecordingListener first(c), second(c);
    c.Listen(first);
    c.Listen(second);
    c.Listen(first); // once is enough
    for (std::uint8_t b : {ESC, std::uint8_t(0xF7), A, B})
        c.Byte(b);
    c.Advance();
    c.Byte(LF);
    c.Clear();
    const std::vector<std::string> expected = {"byte 27", "byte 247", "byte 43", "byte 44",
                                               "advance", "byte 10",  "clear"};
    EXPECT_EQ(first.Events, expected);
    EXPECT_EQ(second.Events, expected);
    // The interpreter had each byte before the listeners heard of it...
    EXPECT_EQ(first.Columns, (std::vector<int>{0, 0, 17, 34, 34, 0, 0}));
    // ...and so had the history: the line-height escape and Adv moved it down.
    ASSERT_EQ(first.HistoryLines.size(), expected.size());
    EXPECT_LT(first.HistoryLines[0], first.HistoryLines[1]);
    EXPECT_LT(first.HistoryLines[3], first.HistoryLines[4]);
    EXPECT_EQ(c.BytesProcessed(), 5u);
    EXPECT_TRUE(errors.empty());

    c.StopListening(first);
    c.Advance();
    EXPECT_EQ(first.Events.size(), expected.size());
    EXPECT_EQ(second.Events.back(), "advance");
}

TEST_F(PrinterCoreTest, AListenerThatFailsIsReportedAndTheOthersStillHear) {
    TPrinterCore& c = Make("");
    struct TFailing final : TPaperListener {
        void PaperByte(std::uint8_t) override { throw std::runtime_error("the view broke"); }
    } failing;
    TRecordingListener after(c);
    c.Listen(failing);
    c.Listen(after);
    c.Byte(A);
    EXPECT_EQ(errors, std::vector<std::string>{"the view broke"});
    EXPECT_EQ(after.Events, std::vector<std::string>{"byte 43"});
    ASSERT_NE(c.History(), nullptr);
    EXPECT_EQ(SheetBytes(c.History()->Index(), *c.History()->Source(), 0),
              std::vector<std::uint8_t>{A});
}

TEST_F(PrinterCoreTest, AnInputOfItsOwnThroughTheCoreEndsUpInTheJournal) {
    // Any source of bytes besides the port (a test here) has only the core's
    // actions to reach the paper, and so reaches the journal too.
    TPrinterCore& c = Make("");
    const std::vector<std::uint8_t> bytes = {ESC, 0xF7, A, B, LF, ESC, 0xF7, B, LF};
    for (std::uint8_t b : bytes)
        c.Byte(b);
    c.Advance();
    c.Shutdown();
    EXPECT_EQ(JournalSheetBytes(), bytes);
}

TEST_F(PrinterCoreTest, WithoutAHistoryTheActionsStillReachThePaperAndTheListeners) {
    TPrinterCore& c = Make("[History]\nLimit=0\n");
    TRecordingListener l(c);
    c.Listen(l);
    c.Byte(A);
    c.Clear();
    EXPECT_EQ(c.History(), nullptr);
    EXPECT_EQ(l.Events, (std::vector<std::string>{"byte 43", "clear"}));
    EXPECT_EQ(l.HistoryLines, (std::vector<std::size_t>{0, 0}));
    c.Shutdown();
    EXPECT_FALSE(fs::exists(Journal()));
}

TEST_F(PrinterCoreTest, BytesFromThePortComeInHandOversInArrivalOrder) {
    TPrinterCore& c = StartOnPty();
    EXPECT_EQ(c.Port().Status().State, TPortState::Connected);
    EXPECT_GE(statusCalls, 1);
    const std::vector<std::uint8_t> bytes = {ESC, 0xF7, A, B, LF};
    Send(bytes);
    // Each run of bytes sits between the two ends of its hand-over.
    std::vector<std::string> bytesSeen;
    int open = 0;
    for (const std::string& e : listener->Events) {
        if (e == "hand-over") {
            EXPECT_EQ(open, 0);
            ++open;
        } else if (e == "end") {
            EXPECT_EQ(open, 1);
            --open;
        } else {
            EXPECT_EQ(open, 1) << e << " outside a hand-over";
            bytesSeen.push_back(e);
        }
    }
    EXPECT_EQ(bytesSeen,
              (std::vector<std::string>{"byte 27", "byte 247", "byte 43", "byte 44", "byte 10"}));
    EXPECT_EQ(c.Stream().State().LineDots, 8);
}

TEST_F(PrinterCoreTest, PrintDownMirrorsTheBytesAndPrintUpSendsThem) {
    TPrinterCore& c = Make("");
    c.Byte(A); // before Print: not on the printer
    c.PrintDown(printer);
    EXPECT_EQ(printer.Begins, 1);
    EXPECT_TRUE(c.Printing());
    for (std::uint8_t b : {ESC, std::uint8_t(0xF7), A, LF, A})
        c.Byte(b);
    c.Advance();
    // The pen started at the top margin (8 screen pixels at 600 dpi) and went one
    // line of 8 dots down.
    EXPECT_EQ(printer.StripRows, (std::vector<int>{38, 38 + 115}));
    EXPECT_TRUE(c.PrintUp());
    EXPECT_EQ(printer.Ends, 1);
    EXPECT_FALSE(c.Printing());

    // Down again: the pen is back at the top; up with nothing arrived sends nothing.
    c.PrintDown(printer);
    c.Byte(A);
    EXPECT_EQ(printer.StripRows, std::vector<int>{38});
    printer.StripRows.clear();
    c.PrintDown(printer);
    EXPECT_FALSE(c.PrintUp());

    // While the mirror is off the printer gets nothing of the paper.
    c.PrintDown(printer);
    {
        TPrinterCore::TMirrorOff off(c);
        c.Byte(A);
    }
    EXPECT_TRUE(printer.StripRows.empty());
    c.Byte(A);
    EXPECT_EQ(printer.StripRows.size(), 1u);
    c.AbortPrinting();
    EXPECT_EQ(printer.Aborts, 1);
    EXPECT_FALSE(c.Printing());
}

TEST_F(PrinterCoreTest, APrinterThatRefusesTheDocumentIsAnErrorAndNothingIsMirrored) {
    TPrinterCore& c = Make("");
    printer.RefuseBegin = true;
    EXPECT_THROW(c.PrintDown(printer), std::runtime_error);
    EXPECT_FALSE(c.Printing());
    c.Byte(A);
    EXPECT_TRUE(printer.StripRows.empty());
}

TEST_F(PrinterCoreTest, ChoosingAPortOpensItAndAFailedOneIsTriedAgain) {
    TPrinterCore& c = Make("[Interface]\nPort=" + (dir / "dev" / "none").string() + "\n");
    c.Start();
    EXPECT_EQ(c.Port().Status().State, TPortState::Failed);
    ASSERT_EQ(messages.size(), 1u);
    // The same name again: it failed, so it is tried again.
    c.ChoosePort(c.Port().PortName());
    EXPECT_EQ(messages.size(), 2u);
    listener = std::make_unique<TRecordingListener>(c);
    c.Listen(*listener);
    c.ChoosePort(pty.SlavePath());
    EXPECT_EQ(c.Port().Status().State, TPortState::Connected);
    EXPECT_EQ(c.Port().PortName(), pty.SlavePath());
    Send({A, B});
    // The port in use, not the one the settings named, is written at teardown.
    c.Shutdown();
    EXPECT_NE(SettingsText().find("Port=" + pty.SlavePath()), std::string::npos);
    EXPECT_EQ(messages.size(), 2u);
}

// A pseudo-terminal whose program closed it is not reopened by itself (the next
// one under its number is someone else's), but picking it again opens what is
// there now, as a port that failed to open is tried again.
TEST_F(PrinterCoreTest, AClosedPseudoTerminalPickedAgainIsOpenedAgain) {
    auto first = std::make_unique<TPty>();
    const std::string node = first->SlavePath();
    TPrinterCore& c = Make("[Interface]\nPort=" + node + "\n");
    listener = std::make_unique<TRecordingListener>(c);
    c.Listen(*listener);
    c.Start();
    ASSERT_EQ(c.Port().Status().State, TPortState::Connected);
    first.reset(); // its program closed it
    ASSERT_TRUE(PumpUntil([&] { return c.Port().Status().State == TPortState::Ended; }));
    const std::unique_ptr<TPty> again = lumetra::test::PtyNumbered(node);
    ASSERT_NE(again, nullptr) << "the kernel did not give " << node << " out again";
    c.ChoosePort(node);
    EXPECT_EQ(c.Port().Status().State, TPortState::Connected);
    const std::uint64_t before = c.BytesProcessed();
    again->Write(std::vector<std::uint8_t>{A, B});
    EXPECT_TRUE(PumpUntil([&] { return c.BytesProcessed() == before + 2; }));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(PrinterCoreTest, TeardownWritesTheSettingsStopsTheReaderAndKeepsEveryByte) {
    TPrinterCore& c = StartOnPty("[Printer]\nLeft=1\n");
    c.PrintDown(printer);
    const std::vector<std::uint8_t> bytes = {ESC, 0xF7, A, LF};
    Send(bytes);
    std::vector<std::string> order;
    c.Shutdown([&](TIniFile& ini) {
        // The port is written first, and the document is gone by now.
        order.push_back(printer.Aborts == 1 ? "aborted" : "still open");
        EXPECT_NE(SettingsText().find("Port=" + pty.SlavePath()), std::string::npos);
        ini.WriteInteger("Printer", "Left", 7);
    });
    EXPECT_EQ(order, std::vector<std::string>{"aborted"});
    EXPECT_EQ(printer.Ends, 0);
    EXPECT_NE(SettingsText().find("Left=7"), std::string::npos);
    EXPECT_EQ(c.Port().Handle(), kInvalidPort);
    EXPECT_EQ(c.History(), nullptr);
    // Nothing reaches a listener afterwards, and a second teardown does nothing.
    const std::size_t heard = listener->Events.size();
    pty.Write(std::vector<std::uint8_t>{B, B});
    c.Advance();
    c.Shutdown();
    EXPECT_EQ(listener->Events.size(), heard);
    EXPECT_EQ(JournalSheetBytes(), bytes);
    EXPECT_TRUE(errors.empty());
}

TEST_F(PrinterCoreTest, AFailedSettingsWriteAtTeardownIsReportedAndTeardownGoesOn) {
    TPrinterCore& c = StartOnPty();
    Send({A});
    fs::remove(settings);
    fs::create_directory(settings); // a folder where the file was: it cannot be written
    c.Shutdown([](TIniFile& ini) { ini.WriteInteger("Printer", "Left", 7); });
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(c.Port().Handle(), kInvalidPort);
    EXPECT_EQ(JournalSheetBytes(), std::vector<std::uint8_t>{A});
    fs::remove(settings);
}

// Bytes that reached the port just before a Print release, a port switch or the
// teardown go where a reader that handed each byte over at once would have put
// them: on the page, on the paper, in the journal. On a pty, a few bytes; on a
// network input whose queue took in far more than one read of the reader's while
// a pause (a dialog) held the reader back, all of them.
TEST_F(PrinterCoreTest, WhatReachedThePortIsTakenBeforePrintUpAPortSwitchAndTeardown) {
    const std::vector<std::uint8_t> line = {ESC, 0xF7, A, B, LF};
    std::vector<std::uint8_t> many;
    while (many.size() < 5 * 4096)
        many.insert(many.end(), line.begin(), line.end());
    const struct {
        const char* Name;
        std::function<void(TPrinterCore&)> Before; // once started
        std::function<void(TPrinterCore&)> Act;    // at once after the bytes came
        std::function<void(TPrinterCore&, const std::vector<std::uint8_t>&)> Check;
    } cases[] = {
        {"Print up", [&](TPrinterCore& c) { c.PrintDown(printer); },
         [&](TPrinterCore& c) { EXPECT_TRUE(c.PrintUp()) << "nothing on the page"; },
         [&](TPrinterCore& c, const std::vector<std::uint8_t>& sent) {
             EXPECT_EQ(printer.Ends, 1);
             EXPECT_EQ(c.BytesProcessed(), sent.size());
         }},
        {"a port switch", [](TPrinterCore&) {},
         [&](TPrinterCore& c) { c.ChoosePort((dir / "dev" / "none").string()); },
         [&](TPrinterCore& c, const std::vector<std::uint8_t>& sent) {
             EXPECT_EQ(c.BytesProcessed(), sent.size());
         }},
        {"teardown", [](TPrinterCore&) {}, [](TPrinterCore& c) { c.Shutdown(); },
         [&](TPrinterCore&, const std::vector<std::uint8_t>& sent) {
             EXPECT_EQ(JournalSheetBytes(), sent);
         }},
    };
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "a network input after a pause" : "a pty");
        const std::vector<std::uint8_t>& bytes = network ? many : line;
        for (const auto& step : cases) {
            SCOPED_TRACE(step.Name);
            core.reset();
            fs::remove_all(Journal());
            printer.Ends = 0;
            if (!network) {
                TPrinterCore& c = StartOnPty();
                step.Before(c);
                pty.Write(bytes);
                // Until they wait in the pty's queue (the test's own descriptor of it).
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                int queued = 0;
                while (std::chrono::steady_clock::now() < end &&
                       (::ioctl(pty.Holder(), FIONREAD, &queued) != 0 ||
                        static_cast<std::size_t>(queued) < bytes.size()))
                    std::this_thread::yield();
                step.Act(c);
            } else {
                TSocketAddress address;
                ASSERT_TRUE(SocketNumericAddress("127.0.0.1", 0, address));
                std::string why;
                const TSocket probe = SocketListen(address, why);
                ASSERT_NE(probe, kInvalidSocket) << why;
                const std::uint16_t port = SocketLocalPort(probe);
                SocketClose(probe);
                TPrinterCore& c =
                    Make("[Interface]\nPort=tcp-listen://127.0.0.1:" + std::to_string(port) + "\n");
                listener = std::make_unique<TRecordingListener>(c);
                c.Listen(*listener);
                c.Start();
                step.Before(c);
                ASSERT_TRUE(SocketNumericAddress("127.0.0.1", port, address));
                const TSocket sender = SocketConnectNow(address, why);
                ASSERT_NE(sender, kInvalidSocket) << why;
                ASSERT_TRUE(
                    PumpUntil([&] { return c.Port().Status().Label.starts_with("from "); }));
                {
                    const TPrinterCore::TReaderPause pause = c.PauseReader();
                    c.TakeArrived(); // the reader has seen the pause: it reads nothing now
                    listener->Events.clear();
                    ASSERT_TRUE(SocketSendAll(sender, bytes.data(), bytes.size()));
                    // Until the input's side has them all (nothing unacknowledged).
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    int unsent = 0;
                    while (
                        std::chrono::steady_clock::now() < end &&
                        (::ioctl(static_cast<int>(sender), SIOCOUTQ, &unsent) != 0 || unsent > 0))
                        std::this_thread::yield();
                    ASSERT_EQ(unsent, 0);
                }
                step.Act(c);
                SocketClose(sender);
            }
            step.Check(*core, bytes);
            // They came as one hand-over, as from the reader.
            ASSERT_GE(listener->Events.size(), bytes.size() + 2);
            EXPECT_EQ(listener->Events.front(), "hand-over");
            EXPECT_EQ(listener->Events[bytes.size() + 1], "end");
            messages.clear();
        }
    }
}
