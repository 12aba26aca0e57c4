// The window for assistive technology (offscreen, and on a desktop through
// on_desktop): the paper's interface gives the text of the lines in view, live
// and scrolled back, once; the window is a frame and every control has a name;
// the status bar's changes reach the accessibility layer as name changes with
// the whole text. (The events themselves: ScreenReaderTest.cpp.)
#include "HistoryToolsFixture.h"
#include "app/export/PaperExport.h"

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

TEST_F(AccessibilityTest, ThePaperGivesTheTextOfTheLinesInViewOnce) {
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
        EXPECT_EQ(text->characterCount(), static_cast<int>(c.Shown.size()));
        EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), c.Shown);
        EXPECT_EQ(text->text(0, 7).toStdString(), c.Shown.substr(0, 7));
        // What Ctrl+C copies as text.
        EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), f.Export().ViewText());
        // The lines once: neither the name, the value nor the description repeats them.
        for (const QAccessible::Text kind :
             {QAccessible::Name, QAccessible::Value, QAccessible::Description})
            EXPECT_FALSE(paper->text(kind).contains(QStringLiteral("LINE")))
                << paper->text(kind).toStdString();
    }
    EXPECT_EQ(paper->text(QAccessible::Name), "Paper");
    EXPECT_TRUE(paper->state().readOnly);
    EXPECT_EQ(text->cursorPosition(), text->characterCount()); // where lines arrive
}

// The window is a frame (not a "filler"), and every control in it, the find
// field's clear button included, has a name a screen reader can speak.
TEST_F(AccessibilityTest, TheWindowIsAFrameAndEveryControlHasAName) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 300));
    QTest::keyClick(&f, Qt::Key_PageUp); // the position bar shows
    Find("LINE 1");                      // the find field and its clear button show
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&f);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QString::fromUtf8(kWindowCaption));
    std::vector<std::string> nameless, named;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child || child->state().invisible)
                continue;
            QObject* object = child->object();
            const std::string what = (object ? object->metaObject()->className() : "?") +
                                     std::string(" ") +
                                     (object ? object->objectName().toStdString() : "");
            if (child->text(QAccessible::Name).trimmed().isEmpty())
                nameless.push_back(what);
            else
                named.push_back(child->text(QAccessible::Name).toStdString());
            walk(child);
        }
    };
    walk(window);
    EXPECT_EQ(nameless, std::vector<std::string>{});
    for (const char* control : {"Port", "Print", "Advance paper", "Paper", "Find in the history",
                                "Clear the find field", "Place in the history"})
        EXPECT_NE(std::find(named.begin(), named.end(), control), named.end()) << control;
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
