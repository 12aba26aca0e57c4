// The window for assistive technology (offscreen): the paper's interface gives
// the text of the lines in view, live and scrolled back, and the status bar's
// changes reach the accessibility layer as name changes with the whole text.
#include "HistoryToolsFixture.h"

#include <QAccessible>
#include <QAccessibleTextInterface>

using namespace lumetra;
using namespace lumetra::test;

namespace {

using AccessibilityTest = HistoryToolsTest;

std::string LinesText(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "LINE " + std::to_string(i) + "\n";
    return text;
}

TEST_F(AccessibilityTest, ThePaperGivesTheTextOfTheLinesInView) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 300));
    QAccessibleInterface* paper = QAccessible::queryAccessibleInterface(f.PrinterPaper);
    ASSERT_NE(paper, nullptr);
    QAccessibleTextInterface* text = paper->textInterface();
    ASSERT_NE(text, nullptr);
    const struct {
        const char* Name;
        std::function<void()> Move;
        std::string Shown;
    } cases[] = {
        {"live", [] {}, LinesText(278, 299)},
        {"at the top", [&] { QTest::keyClick(&f, Qt::Key_Home); }, LinesText(0, 21)},
        {"a page on", [&] { QTest::keyClick(&f, Qt::Key_PageDown); }, LinesText(21, 42)},
        {"live again", [&] { QTest::keyClick(&f, Qt::Key_End); }, LinesText(278, 299)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Move();
        EXPECT_EQ(paper->text(QAccessible::Value).toStdString(), c.Shown);
        EXPECT_EQ(text->characterCount(), static_cast<int>(c.Shown.size()));
        EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), c.Shown);
        EXPECT_EQ(text->text(0, 7).toStdString(), c.Shown.substr(0, 7));
    }
    EXPECT_EQ(paper->text(QAccessible::Name), "Paper");
}

// The name is what the label's change event carries to a screen reader (the
// offscreen platform has no accessibility bridge to watch the events on).
TEST_F(AccessibilityTest, TheStatusLabelsNameIsTheirWholeTextAfterEachChange) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 300));
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(f.HistoryStatus);
    ASSERT_NE(label, nullptr);
    QString last;
    for (const Qt::Key key : {Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_Home}) {
        QTest::keyClick(&f, key);
        // The whole position, even where the label shows only what fits of it.
        EXPECT_EQ(label->text(QAccessible::Name), f.HistoryStatus->toolTip());
        EXPECT_TRUE(label->text(QAccessible::Name).startsWith("History: line "));
        EXPECT_NE(label->text(QAccessible::Name), last);
        last = label->text(QAccessible::Name);
    }
    QAccessibleInterface* port = QAccessible::queryAccessibleInterface(f.InterfacePortStatus);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->text(QAccessible::Name), f.InterfacePortStatus->toolTip());
}

} // namespace
