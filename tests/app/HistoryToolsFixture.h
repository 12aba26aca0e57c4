// The real window (offscreen) with a history to work in, for the find, go-to
// and paging tests: a scratch folder per test, "LINE n" lines as the calculator
// prints them, two sessions with a clear between.
#pragma once

#include "app/history/FindBar.h"
#include "app/history/Scrollback.h"
#include "app/window/PrinterUnit.h"
#include "engine/TextCodec.h"
#include "printout/Records.h"
#include "support/QtHelpers.h"

#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lumetra::test {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> Lines(int from, int count, int lineDots = 8) {
    std::string text;
    for (int i = from; i < from + count; ++i)
        text += "LINE " + std::to_string(i) + "\n";
    return EncodeText(text, lineDots, false).value_or(std::vector<std::uint8_t>{});
}

class HistoryToolsTest : public ::testing::Test {
  protected:
    HistoryToolsTest() {
        dir =
            fs::temp_directory_path() /
            ("lumetra-history-tools-tests-" + std::to_string(QCoreApplication::applicationPid())) /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        settings = dir / "lumetra-printer.ini";
        std::ofstream(settings) << "[Interface]\nPort=/dev/lumetra-none\n";
    }
    ~HistoryToolsTest() override {
        form.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        fs::remove(dir.parent_path(), ignored);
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
    // LINE 0..299, a clear, LINE 300..399; then a second session: LINE 400..599.
    TPrinterForm& TwoSessions() {
        Open();
        Feed(Lines(0, 300));
        form->Core().Clear();
        Feed(Lines(300, 100));
        form.reset();
        TPrinterForm& f = Open();
        Feed(Lines(400, 200));
        THistory& history = f.Scrollback()->History();
        EXPECT_TRUE(PumpUntil([&] {
            f.Scrollback()->Poll();
            return !history.Loading() && history.Index().SheetCount() == 3;
        }));
        return f;
    }
    TFindBar& Find(const QString& text) {
        TFindBar& find = *form->FindBar();
        QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(find.isVisible());
        EXPECT_EQ(form->focusWidget(), &find);
        QTest::keyClicks(&find, text);
        EXPECT_TRUE(PumpUntil([&] { return !find.Search().Running(); }));
        return find;
    }
    // The text of the line the hit is on, as --text spells it.
    std::string HitLineText(const TTextHit& hit) {
        THistory& history = form->Scrollback()->History();
        const THistoryIndex& index = history.Index();
        const std::size_t i = index.LineAtResume(hit.Line);
        EXPECT_EQ(index.Line(i).Resume, hit.Line);
        const TJournalPos to = i + 1 < index.LineCount() ? index.Line(i + 1).Resume : UINT64_MAX;
        return Transcript(BytesBetween(*history.Source(), index.Line(i).Resume, to));
    }
    std::string Message() { return form->StatusBar->currentMessage().toStdString(); }

    lumetra::test::TModalWatcher watcher; // the port's message at start-up
    fs::path dir, settings;
    std::unique_ptr<TPrinterForm> form;
};

} // namespace lumetra::test
