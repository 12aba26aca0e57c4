// The window with a real screen reader's client, on a desktop with a D-Bus
// session and AT-SPI of its own (on_desktop --accessibility): a client that
// listens for text changes, as every screen reader does, hears each new line of
// the paper as it arrives and reads the paper's text back, while the window
// stays up; and every event the window posts is of the class Qt's bridge reads
// for its type (a plain event of a text or value type is read as the larger
// class, and the bridge crashes), the paper's events telling its text.
#include "HistoryToolsFixture.h"
#include "support/Desktop.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QScopeGuard>

#include <typeinfo>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// The client (ScreenReaderClient.py), started before the application so that
// Qt's bridge finds it listening when it starts; what it heard, line by line.
class TReaderClient {
  public:
    TReaderClient() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        const char* argv[] = {LUMETRA_SYSTEM_PYTHON, LUMETRA_READER_CLIENT, nullptr};
        FPid = ::fork();
        if (FPid == 0) {
            // It ends with the test, even one that crashed.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(out[1], 1);
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(out[1]);
        FOut = out[0];
        pollfd p{FOut, POLLIN, 0};
        while (!Ready && FPid > 0 && ::poll(&p, 1, kWindowEventLimitMs) > 0 && Read())
            ;
        ::fcntl(FOut, F_SETFL, O_NONBLOCK);
    }
    ~TReaderClient() {
        Stop(FPid);
        if (FOut >= 0)
            ::close(FOut);
    }
    // Takes what the client wrote since; false at its end.
    bool Read() {
        char buffer[4096];
        const ssize_t n = ::read(FOut, buffer, sizeof buffer);
        if (n <= 0)
            return n < 0 && errno == EAGAIN;
        FPartial.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = FPartial.find('\n')) != std::string::npos;) {
            const std::string line = FPartial.substr(0, end);
            FPartial.erase(0, end + 1);
            if (line == "ready")
                Ready = true;
            else
                Heard.push_back(Fields(line));
        }
        return true;
    }
    bool Ready = false;
    // Type, role, name, the event's text, the object's text, the window's role.
    std::vector<std::vector<std::string>> Heard;

  private:
    static std::vector<std::string> Fields(const std::string& line) {
        std::vector<std::string> fields(1);
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\t') {
                fields.emplace_back();
            } else if (line[i] == '\\' && i + 1 < line.size()) {
                const char c = line[++i];
                fields.back() += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            } else {
                fields.back() += line[i];
            }
        }
        fields.resize(6);
        return fields;
    }
    pid_t FPid = -1;
    int FOut = -1;
    std::string FPartial;
};

TReaderClient* Client = nullptr;

using ScreenReaderTest = HistoryToolsTest;

// The reader hears every new line at once, as the text the paper's change
// inserts, and finds it at the end of the paper's text when it reads it back;
// the window is a frame, and stays up.
TEST_F(ScreenReaderTest, AReaderHearsEachNewLineAsItArrivesAndTheWindowStaysUp) {
    ASSERT_TRUE(Client && Client->Ready);
    TPrinterForm& f = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(PumpUntil([] { return QAccessible::isActive(); }, kWindowEventLimitMs))
        << "Qt's bridge did not start";
    const auto hear = [&](const std::function<bool(const std::vector<std::string>&)>& wanted) {
        const std::vector<std::string>* heard = nullptr;
        const bool ok = PumpUntil(
            [&] {
                Client->Read();
                for (const auto& h : Client->Heard)
                    if (h[0] == "object:text-changed:insert" && h[2] == "Paper" && wanted(h))
                        heard = &h;
                return heard != nullptr;
            },
            kWindowEventLimitMs);
        std::string last;
        for (std::size_t i = Client->Heard.size() > 3 ? Client->Heard.size() - 3 : 0;
             i < Client->Heard.size(); ++i)
            last += Client->Heard[i][0] + " " + Client->Heard[i][2] + " \"" + Client->Heard[i][3] +
                    "\"\n";
        EXPECT_TRUE(ok) << "last heard:\n" << last;
        return ok ? *heard : std::vector<std::string>(6);
    };
    // The paper as the reader first hears it: all of it.
    Feed(Lines(0, 30));
    hear([](const std::vector<std::string>& h) { return h[4].ends_with("LINE 29\n"); });
    for (int n = 30; n < 36; ++n) {
        SCOPED_TRACE(n);
        const std::string line = "LINE " + std::to_string(n) + "\n";
        Feed(Lines(n, 1));
        const std::vector<std::string> heard =
            hear([&](const std::vector<std::string>& h) { return h[3] == line; });
        if (heard[0].empty())
            return;
        EXPECT_EQ(heard[1], "terminal");
        EXPECT_TRUE(heard[4].ends_with(line)) << heard[4];
        EXPECT_EQ(heard[5], "frame");
        EXPECT_TRUE(f.isVisible());
    }
    for (const auto& h : Client->Heard)
        EXPECT_NE(h[0], "error") << h[1];
}

// What the update handler saw: every event's type and class, and the paper's
// text as its events told it.
struct TSeen {
    QObject* Paper = nullptr;
    std::vector<std::string> WrongClass;
    QString Told;             // the paper's text, as its events built it
    QString LastInserted;     // by the last insert or update on the paper
    std::string ToldMismatch; // an event that does not fit the text told before it
    int PaperEvents = 0;
};
TSeen* Seen = nullptr;

bool OfItsClass(QAccessibleEvent* e) {
    switch (e->type()) {
    case QAccessible::TextInserted:
        return dynamic_cast<QAccessibleTextInsertEvent*>(e) != nullptr;
    case QAccessible::TextRemoved:
        return dynamic_cast<QAccessibleTextRemoveEvent*>(e) != nullptr;
    case QAccessible::TextUpdated:
        return dynamic_cast<QAccessibleTextUpdateEvent*>(e) != nullptr;
    case QAccessible::TextCaretMoved:
        return dynamic_cast<QAccessibleTextCursorEvent*>(e) != nullptr;
    case QAccessible::TextSelectionChanged:
        return dynamic_cast<QAccessibleTextSelectionEvent*>(e) != nullptr;
    case QAccessible::ValueChanged:
        return dynamic_cast<QAccessibleValueChangeEvent*>(e) != nullptr;
    case QAccessible::StateChanged:
        return dynamic_cast<QAccessibleStateChangeEvent*>(e) != nullptr;
    case QAccessible::TableModelChanged:
        return dynamic_cast<QAccessibleTableModelChangeEvent*>(e) != nullptr;
    default:
        return true;
    }
}

void Handle(QAccessibleEvent* e) {
    if (!OfItsClass(e)) {
        Seen->WrongClass.push_back("event 0x" + QString::number(e->type(), 16).toStdString() +
                                   " as " + typeid(*e).name() + " from " +
                                   (e->object() ? e->object()->objectName().toStdString() : ""));
        return; // (reading it as its type's class is the fault looked for)
    }
    if (e->object() != Seen->Paper)
        return;
    ++Seen->PaperEvents;
    QString& told = Seen->Told;
    const auto expectAt = [&](int at, const QString& part, const char* what) {
        if (at < 0 || at + part.size() > told.size() || told.mid(at, part.size()) != part)
            Seen->ToldMismatch = std::string(what) + " at " + std::to_string(at) + " of \"" +
                                 part.toStdString() + "\" in \"" + told.toStdString() + "\"";
    };
    if (auto* update = dynamic_cast<QAccessibleTextUpdateEvent*>(e)) {
        expectAt(update->changePosition(), update->textRemoved(), "update removes");
        told.replace(update->changePosition(), update->textRemoved().size(),
                     update->textInserted());
        Seen->LastInserted = update->textInserted();
    } else if (auto* insert = dynamic_cast<QAccessibleTextInsertEvent*>(e)) {
        if (insert->changePosition() > told.size())
            Seen->ToldMismatch = "insert past the end";
        told.insert(insert->changePosition(), insert->textInserted());
        Seen->LastInserted = insert->textInserted();
    } else if (auto* remove = dynamic_cast<QAccessibleTextRemoveEvent*>(e)) {
        expectAt(remove->changePosition(), remove->textRemoved(), "remove");
        told.remove(remove->changePosition(), remove->textRemoved().size());
    }
}

// Every event posted while lines arrive, the view scrolls and a find runs is
// of the class its type needs (a plain event of a text or value type is read as
// the larger class by Qt's bridge, which then crashes), and the paper's events
// tell its text: lines that scroll off go from the top, the new line is
// inserted at the end, a jump replaces the text.
TEST_F(ScreenReaderTest, EveryEventIsTheClassItsTypeNeedsAndThePaperTellsItsText) {
    TPrinterForm& f = Open();
    Feed(Lines(0, 300));
    QAccessibleTextInterface* text =
        QAccessible::queryAccessibleInterface(f.PrinterPaper)->textInterface();
    const auto shown = [&] { return text->text(0, text->characterCount()); };
    TSeen seen;
    seen.Paper = f.PrinterPaper;
    Seen = &seen;
    // Qt's bridge is on (a reader listens); the handler takes the events in its
    // place.
    ASSERT_TRUE(PumpUntil([] { return QAccessible::isActive(); }, kWindowEventLimitMs));
    QAccessible::installUpdateHandler(Handle);
    const auto restore = qScopeGuard([] {
        QAccessible::installUpdateHandler(nullptr);
        Seen = nullptr;
    });
    // Each step waits until the events have told the paper's text.
    const auto told = [&] {
        return PumpUntil([&] { return !seen.Told.isEmpty() && seen.Told == shown(); });
    };
    const auto wrong = [&] {
        std::string all;
        for (const std::string& w : seen.WrongClass)
            all += w + "\n";
        return all;
    };
    Feed(Lines(300, 1)); // the first change tells the whole text
    ASSERT_TRUE(told()) << "told: " << seen.Told.toStdString() << "\nof the wrong class:\n"
                        << wrong();
    struct TStep {
        const char* Name;
        std::function<void()> Act;
        std::string Inserted; // the last insert's text, when it is known
    };
    std::vector<TStep> steps;
    for (int n = 301; n < 306; ++n)
        steps.push_back({"a line arrives", [this, n] { Feed(Lines(n, 1)); },
                         "LINE " + std::to_string(n) + "\n"});
    // The same text as the line before it is a new line all the same.
    steps.push_back({"the same line again", [this] { Feed(Lines(305, 1)); }, "LINE 305\n"});
    steps.push_back({"a page back", [&] { QTest::keyClick(&f, Qt::Key_PageUp); }, ""});
    steps.push_back({"to the top", [&] { QTest::keyClick(&f, Qt::Key_Home); }, ""});
    steps.push_back({"a line on", [&] { QTest::keyClick(&f, Qt::Key_Down); }, ""});
    steps.push_back({"back to live", [&] { QTest::keyClick(&f, Qt::Key_End); }, ""});
    steps.push_back({"a find", [&] { Find("LINE 99"); }, ""});
    steps.push_back({"another find", [&] { Find("LINE 199"); }, ""});
    steps.push_back({"live again",
                     [&] {
                         QTest::keyClick(f.FindBar(), Qt::Key_Escape);
                         QTest::keyClick(&f, Qt::Key_End);
                     },
                     ""});
    steps.push_back({"a clear", [&] { f.Core().Clear(); }, ""});
    steps.push_back({"a line after the clear", [this] { Feed(Lines(306, 1)); }, "LINE 306\n"});
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        const int before = seen.PaperEvents;
        step.Act();
        ASSERT_TRUE(PumpUntil([&] { return seen.PaperEvents > before && seen.Told == shown(); }))
            << "told: " << seen.Told.toStdString() << "\nshown: " << shown().toStdString();
        EXPECT_EQ(seen.ToldMismatch, "");
        if (!step.Inserted.empty()) {
            EXPECT_EQ(seen.LastInserted.toStdString(), step.Inserted);
        }
    }
    EXPECT_EQ(wrong(), "");
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // The reader listens before the application starts, as one that is running
    // when the user starts the program.
    TReaderClient client;
    if (!client.Ready) {
        std::fprintf(stderr, "the reader's client did not start: it needs python3-gi, "
                             "gir1.2-atspi-2.0 and on_desktop --accessibility\n");
        return 1;
    }
    Client = &client;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
