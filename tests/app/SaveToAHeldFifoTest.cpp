// A save whose reader holds the FIFO without reading (a pager waiting for its
// user) never holds up the real window (offscreen): while the pipe stays full the
// window answers its events and prints what arrives on its port, and the save
// ends as the user or the reader decides: Cancel, the reader reading it all at
// last, or the window closing. Every kind of writing a save does: a picture's
// bytes, a stream of text read from the history, a PDF put in place at its end.
#include "app/export/PaperExport.h"
#include "app/export/SaveTypes.h"
#include "app/window/PrinterUnit.h"
#include "engine/TextCodec.h"
#include "support/OutputNodes.h"
#include "support/Pty.h"
#include "support/QtHelpers.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

using namespace lumetra;
using lumetra::test::kWindowEventLimitMs;
using lumetra::test::PumpUntil;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Stream(const std::string& text) {
    return *EncodeText(text, 8, false);
}

std::string Text(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i)
        text += "LINE " + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
    return text;
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

QString Path(const fs::path& path) {
    return QString::fromStdString(path.string());
}

class SaveToAHeldFifo : public ::testing::Test {
  protected:
    SaveToAHeldFifo() {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = fs::temp_directory_path() / ("lumetra-held-" + std::to_string(::getpid()) + "-" +
                                           name.substr(name.find_last_of('/') + 1));
        fs::remove_all(dir);
        fs::create_directories(dir / "fifo");
        std::ofstream(dir / "lumetra-printer.ini")
            << "[Interface]\nPort=" << pty.SlavePath() << "\n";
        form = std::make_unique<TPrinterForm>(dir / "lumetra-printer.ini");
        form->show();
    }
    ~SaveToAHeldFifo() override {
        form.reset();
        fs::remove_all(dir);
    }
    // Written into the port, and waited for until the window has printed it.
    void Send(const std::string& text) {
        const std::vector<std::uint8_t> bytes = Stream(text);
        const std::uint64_t before = form->BytesProcessed();
        pty.Write(bytes);
        ASSERT_TRUE(PumpUntil([&] { return form->BytesProcessed() >= before + bytes.size(); }))
            << "the port was not read";
    }
    std::string Status() const { return form->StatusBar->currentMessage().toStdString(); }

    lumetra::test::TModalWatcher watcher;
    lumetra::test::TPty pty;
    fs::path dir;
    std::unique_ptr<TPrinterForm> form;
};

enum class TEnd { Cancel, ReaderReadsItAll, WindowCloses };

struct TCase {
    const char* Name;
    TSaveKind Kind;
    const char* File;
    TEnd End;
};

void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.Name;
}

class SaveToAHeldFifoTable : public SaveToAHeldFifo, public ::testing::WithParamInterface<TCase> {};

} // namespace

TEST_P(SaveToAHeldFifoTable, TheWindowGoesOnWhileItWaitsAndTheSaveEndsAsItShould) {
    const TCase& c = GetParam();
    // More than the pipe holds, whatever the kind.
    for (const std::uint8_t b : Stream(Text(0, 400)))
        form->ProcessByte(b);
    const fs::path reference = dir / ("reference-" + std::string(c.File));
    ASSERT_TRUE(form->Export().Save(c.Kind, Path(reference)));
    const std::string want = Contents(reference);

    const fs::path out = dir / "fifo" / c.File;
    lumetra::test::THeldFifo held(out);
    form->Export().StartSave(c.Kind, Path(out));
    ASSERT_TRUE(form->Export().Saving());
    ASSERT_TRUE(PumpUntil([&] { return held.Full(); }, kWindowEventLimitMs))
        << "the save did not fill the pipe";

    // Held: a posted event and a timer come, and what arrives on the port is
    // printed, while the save still waits with nothing read.
    bool posted = false, timed = false;
    QMetaObject::invokeMethod(
        form.get(), [&] { posted = true; }, Qt::QueuedConnection);
    QTimer::singleShot(1, form.get(), [&] { timed = true; });
    Send("HELD 1\n");
    EXPECT_TRUE(PumpUntil([&] { return posted && timed; }));
    EXPECT_NE(form->Export().ViewText().find("HELD 1"), std::string::npos);
    EXPECT_TRUE(form->Export().Saving());
    EXPECT_EQ(held.Unread(), held.Capacity());

    std::optional<std::string> got;
    switch (c.End) {
    case TEnd::Cancel: {
        // The progress dialog over the window, once the save has taken half a second.
        QProgressDialog* progress = nullptr;
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (QProgressDialog* p : form->findChildren<QProgressDialog*>())
                    if (p->isVisible())
                        progress = p;
                return progress != nullptr;
            },
            kWindowEventLimitMs))
            << "no progress dialog";
        auto* cancel = progress->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Cancel");
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return !form->Export().Saving(); }));
        EXPECT_EQ(Status(), "Cancelled: " + std::string(c.File) + " was not written");
        got = held.ReadToEnd();
        ASSERT_TRUE(got) << "the window still holds the FIFO";
        EXPECT_LE(got->size(), static_cast<std::size_t>(held.Capacity()));
        break;
    }
    case TEnd::ReaderReadsItAll: {
        std::thread reader([&] { got = held.ReadToEnd(); });
        EXPECT_TRUE(PumpUntil([&] { return !form->Export().Saving(); }, kWindowEventLimitMs));
        reader.join();
        ASSERT_TRUE(got) << "the window still holds the FIFO";
        if (c.Kind != TSaveKind::ViewBitmap) {
            EXPECT_EQ(Status(), "Saved " + std::string(c.File));
        }
        // All of it; a PDF differs in its date only.
        if (c.Kind == TSaveKind::HistoryPdf) {
            EXPECT_TRUE(got->starts_with("%PDF") &&
                        got->find("%%EOF", got->size() - 8) != std::string::npos);
            EXPECT_LT(std::abs(static_cast<long>(got->size()) - static_cast<long>(want.size())),
                      200);
        } else {
            EXPECT_TRUE(*got == want) << got->size() << " bytes, not " << want.size();
        }
        break;
    }
    case TEnd::WindowCloses:
        // The window's teardown, as at the end of the program, does not wait.
        form.reset();
        got = held.ReadToEnd();
        ASSERT_TRUE(got) << "the FIFO was not let go";
        EXPECT_LE(got->size(), static_cast<std::size_t>(held.Capacity()));
        break;
    }
    if (c.End != TEnd::ReaderReadsItAll) {
        // What the reader had is the save's start (a PDF's has its own date).
        if (c.Kind == TSaveKind::HistoryPdf) {
            EXPECT_TRUE(got->starts_with("%PDF"));
        } else {
            EXPECT_TRUE(want.substr(0, got->size()) == *got);
        }
    }
    EXPECT_TRUE(watcher.Messages.empty()) << watcher.Messages.front().toStdString();
    EXPECT_FALSE(held.Fired()) << "the save waited for its reader";
    EXPECT_EQ(lumetra::test::NodeKind(out), "fifo");
    EXPECT_EQ(Names(dir / "fifo"), std::set<std::string>{c.File});
}

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfWriting, SaveToAHeldFifoTable,
    ::testing::Values(
        TCase{"PictureCancelled", TSaveKind::ViewBitmap, "held.bmp", TEnd::Cancel},
        TCase{"PictureReadAtLast", TSaveKind::ViewBitmap, "held.bmp", TEnd::ReaderReadsItAll},
        TCase{"PictureWindowClosed", TSaveKind::ViewBitmap, "held.bmp", TEnd::WindowCloses},
        TCase{"TextCancelled", TSaveKind::HistoryText, "held.txt", TEnd::Cancel},
        TCase{"TextReadAtLast", TSaveKind::HistoryText, "held.txt", TEnd::ReaderReadsItAll},
        TCase{"TextWindowClosed", TSaveKind::HistoryText, "held.txt", TEnd::WindowCloses},
        TCase{"PdfCancelled", TSaveKind::HistoryPdf, "held.pdf", TEnd::Cancel},
        TCase{"PdfReadAtLast", TSaveKind::HistoryPdf, "held.pdf", TEnd::ReaderReadsItAll},
        TCase{"PdfWindowClosed", TSaveKind::HistoryPdf, "held.pdf", TEnd::WindowCloses}),
    [](const auto& info) { return std::string(info.param.Name); });

// A PDF is drawn before it is written, the window's events going on; a close of
// the window meanwhile (what a close signal does) stops the drawing, so that the
// program's end does not wait for it, and nothing is left under the name.
TEST_F(SaveToAHeldFifo, AWindowClosedWhileAPdfIsDrawnStopsIt) {
    // Long enough that the drawing lets events in more than once.
    for (const std::uint8_t b : Stream(Text(0, 10000)))
        form->ProcessByte(b);
    // The close comes with the first events the drawing lets in.
    QMetaObject::invokeMethod(
        form.get(), [&] { form->close(); }, Qt::QueuedConnection);
    form->Export().StartSave(TSaveKind::HistoryPdf, Path(dir / "closed.pdf"));
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Export().Saving());
    EXPECT_EQ(Status(), "Cancelled: closed.pdf was not written");
    EXPECT_EQ(Names(dir / "fifo"), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "closed.pdf"));
    for (const std::string& name : Names(dir))
        EXPECT_EQ(name.find("closed.pdf"), std::string::npos) << name;
}

// A save that has ended is gone with the window, even when the window goes before
// the event loop has run again (as at the end of a program that saved last).
TEST_F(SaveToAHeldFifo, TheWindowMayGoRightAfterASaveHasEnded) {
    for (const std::uint8_t b : Stream(Text(0, 40)))
        form->ProcessByte(b);
    ASSERT_TRUE(form->Export().Save(TSaveKind::HistoryText, Path(dir / "saved.txt")));
    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Contents(dir / "saved.txt"), Text(0, 40));
}
