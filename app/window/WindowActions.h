// The window's commands, in one place: each is a named QAction of the window
// (object name, menu text, shortcuts) made from the table of WindowCommands(),
// so that it works wherever the focus is in the active window; the same table
// builds the context menu (the Menu key, Shift+F10), the keys list (F1) and the
// key tables of README.md and the manual page. A command has its own keys and,
// where Qt knows a standard sequence for it (copy, save, print, find, help,
// quit), also the keys the desktop gives that sequence, except any key another
// command has as its own. A key that reaches the window unhandled (a window
// that is not the active one gets its keys that way) still triggers the action
// it stands for.
//
// UI thread only. The window makes its actions once (AddWindowActions) and owns
// them; the window and its tools connect their handlers to them.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class QWidget;

namespace lumetra {

enum class TCommand {
    Copy,
    CopySheet,
    Save,
    PrintSheet,
    Find,
    FindOlder,
    FindNewer,
    GoTo,
    LineBack,
    LineOn,
    PageBack,
    PageOn,
    FirstLine,
    LivePaper,
    PortList,
    Print,
    Advance,
    Clear,
    Menu,
    Help,
    Close,
};

// Where a command stands in the menu and the keys list.
enum class TCommandGroup { Paper, History, Scroll, Printer, Window };

struct TWindowCommand {
    TCommand Command;
    TCommandGroup Group;
    const char* Name;         // the action's object name
    const char* Text;         // in the menu
    const char* Help;         // what it does, in the keys list, README.md and the manual
    QList<QKeySequence> Keys; // its own keys; the first is the one the menu shows
    std::optional<QKeySequence::StandardKey> Standard; // the desktop's keys for it too
    QList<QKeySequence> Quiet;   // more keys for the same, not listed (Esc with a modifier)
    const char* Mouse = nullptr; // the same with the mouse, if anything
};

// Every command, in the order of the menu and the keys list.
const std::vector<TWindowCommand>& WindowCommands();
const TWindowCommand& WindowCommand(TCommand command);

// What only the mouse does (no command stands for it).
struct TMouseUse {
    const char* Mouse;
    const char* Help;
};
const std::vector<TMouseUse>& MouseOnlyUses();

// A key as the keys list and the documents spell it: "Ctrl+Enter", "Page Up".
QString KeyName(const QKeySequence& key);
// The keys of `command` that the keys list shows: its own and the desktop's.
QList<QKeySequence> ListedKeys(const QWidget& window, TCommand command);

// Makes the window's action for every command, with its name, text and keys.
void AddWindowActions(QWidget& window);
// The window's action for `command` (AddWindowActions made it).
QAction& WindowAction(const QWidget& window, TCommand command);
// Runs `handler` whenever the action for `command` is triggered.
void OnWindowAction(QWidget& window, TCommand command, std::function<void()> handler);

// A menu of every command but the one that opens it, grouped, the moves
// through the history in a submenu of their own, each with its key shown.
// Owned by the caller; it refers to the window's actions.
QMenu* MakeCommandMenu(QWidget& window, QWidget* parent);

// Triggers the enabled action of `window` that has the key of `event` as a
// shortcut; false when none has.
bool TriggerWindowAction(QWidget& window, const QKeyEvent& event);

} // namespace lumetra
