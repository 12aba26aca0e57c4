// The times of printed lines in the real window (offscreen): the tooltip over a
// line tells when it was printed, scrolled back and on the live paper, and says
// nothing of lines whose time the journal does not know; Ctrl+G to a time goes
// to the first line printed then or later.
#include "HistoryToolsFixture.h"
#include "app/history/GoToBar.h"
#include "journal/DamageHelpers.h"
#include "journal/Journal.h"
#include "journal/JournalTimes.h"

#include <QHelpEvent>
#include <QToolTip>

namespace lumetra::test {
namespace {

constexpr std::uint64_t kMinute = 60 * 1000;
constexpr std::uint64_t kDay = 1798106400000ull; // 2026-12-24 10:00 UTC

class HistoryTimesTest : public HistoryToolsTest {
  protected:
    fs::path JournalFolder() const { return dir / "lumetra-printer.journal"; }

    // An earlier program start in the window's journal: LINE 0..39, a minute
    // apart (taller than the paper).
    void EarlierTimedSession() {
        auto now = std::make_shared<std::uint64_t>(kDay);
        TJournalOptions o;
        o.Folder = JournalFolder();
        o.Clock = [now] { return *now; };
        std::string why;
        auto journal = TJournal::Open(o, why);
        ASSERT_TRUE(journal) << why;
        journal->BeginSession(kDay);
        for (int i = 0; i < 40; ++i) {
            *now = kDay + static_cast<std::uint64_t>(i) * kMinute + 300;
            for (const std::uint8_t b : Lines(i, 1))
                journal->AppendByte(b);
        }
    }
    // LINE 0..29 as a version that kept no times wrote them; `started`: a
    // second program start after them, at kDay (one that knew when it started),
    // LINE 30..69.
    void EarlierUntimedSession(bool started = false) {
        fs::create_directories(JournalFolder());
        std::vector<std::uint8_t> file = Sealed(TRecordKind::Session, {0, 0, 0, 0, 0, 0, 0, 0});
        Append(file, Sealed(TRecordKind::Bytes, Lines(0, 30)));
        if (started) {
            std::vector<std::uint8_t> when(8);
            for (std::size_t i = 0; i < when.size(); ++i)
                when[i] = static_cast<std::uint8_t>(kDay >> (8 * i));
            Append(file, Sealed(TRecordKind::Session, when));
            Append(file, Sealed(TRecordKind::Bytes, Lines(30, 40)));
        }
        PutFile(JournalFolder() / SegmentFileName(0), file);
    }
    TPrinterForm& OpenLoaded() {
        TPrinterForm& f = Open();
        // Loaded, then taken in: a loader that ends between the two would leave
        // the earlier sessions out of the index.
        EXPECT_TRUE(PumpUntil([&] {
            const bool loaded = !f.Scrollback()->History().Loading();
            f.Scrollback()->Poll();
            return loaded;
        }));
        return f;
    }
    // The tooltip over view row `y` of the paper, as a hover shows it.
    QString TipAt(int y) {
        QWidget& paper = *form->PrinterPaper;
        QToolTip::hideText();
        const QPoint at(kPaperWidth / 2, y);
        QHelpEvent help(QEvent::ToolTip, at, paper.mapToGlobal(at));
        QApplication::sendEvent(&paper, &help);
        if (!PumpUntil([] { return QToolTip::isVisible(); }))
            return {};
        return QToolTip::text();
    }
    QString Tip() const { return form->PrinterPaper->toolTip(); }
    // The index line of "LINE n" of the first sheet (its start is line 0).
    static std::size_t LineOf(int n) { return static_cast<std::size_t>(n) + 1; }
};

QString Printed(std::uint64_t ms) {
    return QStringLiteral("Printed ") + QString::fromStdString(FormatLocalTime(ms));
}

TEST_F(HistoryTimesTest, TheTooltipTellsWhenTheLineWasPrinted) {
    EarlierTimedSession();
    TPrinterForm& f = OpenLoaded();
    TScrollback& s = *f.Scrollback();
    const std::uint64_t before = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    Feed(Lines(100, 3));
    const std::uint64_t after = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    // On the live paper: the newest line, printed just now.
    ASSERT_TRUE(s.Live());
    const QString live = TipAt(kPaperHeight - 4);
    ASSERT_TRUE(live.startsWith("Printed ")) << live.toStdString();
    const auto shown = ParseLocalTime(live.mid(8, 19).toStdString());
    ASSERT_TRUE(shown);
    EXPECT_GE(*shown, before / 1000 * 1000);
    EXPECT_LE(*shown, after);
    EXPECT_EQ(live.mid(28), Tip()); // then the paper's own tooltip
    // Scrolled back: each line of the earlier start tells its own minute.
    const THistoryIndex& index = s.History().Index();
    for (const int n : {0, 3, 30, 39}) {
        SCOPED_TRACE(n);
        s.ShowLineAtBottom(LineOf(n));
        ASSERT_FALSE(s.Live());
        const int bottom = static_cast<int>(index.LineBottomRow(LineOf(n)) - s.ViewTop());
        EXPECT_EQ(TipAt(bottom - 4),
                  Printed(kDay + static_cast<std::uint64_t>(n) * kMinute + 300) + "\n" + Tip());
    }
    // Over the tear between the sheets: the paper's tooltip alone.
    s.ShowFrom(index.Sheet(1).Row - kPaperHeight / 2);
    const int tear = static_cast<int>(index.Sheet(1).Row - kTearRows / 2 - s.ViewTop());
    ASSERT_GT(tear, 0);
    ASSERT_LT(tear, kPaperHeight);
    EXPECT_EQ(TipAt(tear), Tip());
}

TEST_F(HistoryTimesTest, LinesOfAJournalWithoutTimesTellNone) {
    EarlierUntimedSession();
    TPrinterForm& f = OpenLoaded();
    TScrollback& s = *f.Scrollback();
    ASSERT_GE(s.History().Index().LineCount(), 10u);
    s.ShowLineAtBottom(LineOf(5));
    const int bottom = static_cast<int>(s.History().Index().LineBottomRow(LineOf(5)) - s.ViewTop());
    EXPECT_EQ(TipAt(bottom - 4), Tip());
}

TEST_F(HistoryTimesTest, GoToATimeGoesToTheFirstLinePrintedThenOrLater) {
    EarlierTimedSession();
    TPrinterForm& f = OpenLoaded();
    TScrollback& s = *f.Scrollback();
    Feed(Lines(100, 30)); // now: after all of the earlier start
    const THistoryIndex& index = s.History().Index();
    ASSERT_EQ(index.SheetCount(), 2u);
    const auto typed = [](std::uint64_t ms) { return QString::fromStdString(FormatLocalTime(ms)); };
    const auto bottomIs = [&](std::size_t line) {
        return [&, line] { EXPECT_EQ(s.ViewTop() + kPaperHeight, index.LineBottomRow(line)); };
    };
    const struct {
        QString Text;
        std::function<void()> Check; // null: nothing there, a notice
    } cases[] = {
        {typed(kDay + 30 * kMinute), bottomIs(LineOf(30))},
        {typed(kDay + 30 * kMinute + 300), bottomIs(LineOf(30))},   // the same second
        {typed(kDay + 30 * kMinute + 30000), bottomIs(LineOf(31))}, // between: the next
        // The window's own start, printed just now: its first printed line, not
        // the torn edge its sheet starts with.
        {typed(kDay + 39 * kMinute + 30000), bottomIs(index.Sheet(1).FirstLine + 1)},
        {"2100-01-01 00:00", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        s.ShowLineAtBottom(LineOf(0));
        const std::int64_t before = s.ViewTop();
        TGoToBar& go = *f.GoToBar();
        const bool went = go.Go(c.Text);
        EXPECT_EQ(went, c.Check != nullptr);
        if (c.Check) {
            c.Check();
        } else {
            EXPECT_EQ(s.ViewTop(), before);
            EXPECT_NE(Message().find("nothing was printed"), std::string::npos) << Message();
        }
    }
}

TEST_F(HistoryTimesTest, GoToATimeInAHistoryWithoutTimesGoesToItsProgramStart) {
    EarlierUntimedSession(true);
    TPrinterForm& f = OpenLoaded();
    TScrollback& s = *f.Scrollback();
    // No line knows its time; the second start and the window's own know when
    // they began.
    const THistoryIndex& index = s.History().Index();
    ASSERT_EQ(index.SheetCount(), 3u);
    EXPECT_FALSE(f.GoToBar()->Go("1990-01-01 00:00"));
    // The start's first printed line, not the torn edge its sheet begins with.
    s.ShowLineAtBottom(LineOf(0));
    ASSERT_TRUE(f.GoToBar()->Go(QString::fromStdString(FormatLocalTime(kDay + kMinute))));
    EXPECT_EQ(s.ViewTop() + kPaperHeight, index.LineBottomRow(index.Sheet(1).FirstLine + 1));
    const QString soon =
        QDateTime::currentDateTime().addSecs(60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    s.ShowLineAtBottom(LineOf(0));
    ASSERT_TRUE(f.GoToBar()->Go(soon));
    EXPECT_EQ(index.SheetAtRow(s.ViewTop() + kPaperHeight - 1), 2u);
}

} // namespace
} // namespace lumetra::test
