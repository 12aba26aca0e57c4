/*
 * Turns one table of commands into the window's QActions, its command menu and its key lookups.
 * AddWindowActions has to run first: it makes an action for each table entry and tags it with the
 * command's number, and WindowAction later finds the action by that tag. Connecting handlers,
 * listing keys and building the menu go through WindowAction, so before that call they throw
 * std::logic_error. TriggerWindowAction searches the window's actions directly and then just
 * returns false.
 */
#include "WindowActions.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>
#include <QWidget>

#include <stdexcept>

namespace lumetra {

namespace {

using K = QKeySequence;

// Entries of one group must stay next to each other, because MakeCommandMenu draws a separator
// wherever the group changes from one entry to the next. The order also decides who gets a
// standard key that two commands could have: the earlier entry. An entry that ends at its quiet
// keys has a null Mouse.
std::vector<TWindowCommand> MakeCommands() {
    using C = TCommand;
    using G = TCommandGroup;
    const QList<QKeySequence> none;
    return {
        {C::Copy,
         G::Paper,
         "CopyAction",
         "Copy",
         "copies the selected lines, or else what the paper view shows, as a picture and as text",
         {K(Qt::CTRL | Qt::Key_C)},
         K::Copy,
         none},
        {C::CopySheet,
         G::Paper,
         "CopySheetAction",
         "Copy the sheet",
         "copies the whole sheet in view (the current one while live, an earlier one while "
         "scrolled "
         "back to it), as a picture and as text",
         {K(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
         std::nullopt,
         none},
        {C::Save,
         G::Paper,
         "SaveAction",
         "Save\u2026",
         "the save dialog: the view as a bitmap (the default) or PNG, the whole sheet as a tall "
         "PNG, text or raw stream (the sheet in view), the whole history as PDF, text or raw "
         "stream; with lines "
         "selected, those lines as PNG, PDF, text or raw stream",
         {K(Qt::CTRL | Qt::Key_S)},
         K::Save,
         none,
         "right-click on the paper"},
        {C::PrintSheet,
         G::Paper,
         "PrintSheetAction",
         "Print the sheet\u2026",
         "prints the whole sheet in view through the print dialog",
         {K(Qt::CTRL | Qt::Key_P)},
         K::Print,
         none},
        {C::Find,
         G::History,
         "FindAction",
         "Find in the history\u2026",
         "finds text in the whole history, newest first from the view; in the field Enter "
         "goes to the next older hit, Shift+Enter to the next newer one, Escape closes it",
         {K(Qt::CTRL | Qt::Key_F)},
         K::Find,
         none},
        {C::FindOlder,
         G::History,
         "FindOlderAction",
         "Find the next older hit",
         "goes to the next older hit of the find",
         {K(Qt::Key_F3)},
         K::FindNext,
         none},
        {C::FindNewer,
         G::History,
         "FindNewerAction",
         "Find the next newer hit",
         "goes to the next newer hit of the find",
         {K(Qt::SHIFT | Qt::Key_F3)},
         K::FindPrevious,
         none},
        {C::GoTo,
         G::History,
         "GoToAction",
         "Go to a line, sheet or time\u2026",
         "goes to a printed line (\"1234\"), a sheet (\"sheet 12\") or a time (\"2026-12-24 "
         "09:12\": the first line printed then or later)",
         {K(Qt::CTRL | Qt::Key_G)},
         std::nullopt,
         none},
        {C::LineBack,
         G::Scroll,
         "LineBackAction",
         "One line back",
         "scrolls the view back through the history by one line",
         {K(Qt::Key_Up)},
         std::nullopt,
         none,
         "the wheel over the paper"},
        {C::LineOn,
         G::Scroll,
         "LineOnAction",
         "One line on",
         "scrolls the view on by one line, towards the live paper",
         {K(Qt::Key_Down)},
         std::nullopt,
         none,
         "the wheel over the paper"},
        {C::PageBack,
         G::Scroll,
         "PageBackAction",
         "One page back",
         "scrolls the view back by a page of whole lines",
         {K(Qt::Key_PageUp)},
         std::nullopt,
         none},
        {C::PageOn,
         G::Scroll,
         "PageOnAction",
         "One page on",
         "scrolls the view on by a page of whole lines",
         {K(Qt::Key_PageDown)},
         std::nullopt,
         none},
        {C::FirstLine,
         G::Scroll,
         "FirstLineAction",
         "The first line kept",
         "goes to the very first line the history keeps",
         {K(Qt::Key_Home)},
         std::nullopt,
         none},
        {C::LivePaper,
         G::Scroll,
         "LivePaperAction",
         "Back to the live paper",
         "returns to the live paper, which then follows what arrives",
         {K(Qt::Key_End)},
         std::nullopt,
         none},
        {C::PortList,
         G::Printer,
         "PortListAction",
         "Port list",
         "opens the port list; the keyboard stays on it until a port is chosen, and the "
         "chosen port opens at once",
         {K(Qt::ALT | Qt::Key_P)},
         std::nullopt,
         none,
         "a click on the port list"},
        {C::Print,
         G::Printer,
         "PrintAction",
         "Print",
         "Print down or up: while down, everything that arrives is also printed on a real "
         "printer; up sends the document",
         {K(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
         std::nullopt,
         none,
         "a click on Print"},
        {C::Advance,
         G::Printer,
         "AdvanceAction",
         "Advance",
         "feeds the paper (and the printer, while Print is down) by one blank line",
         {K(Qt::CTRL | Qt::Key_Return)},
         std::nullopt,
         {K(Qt::CTRL | Qt::Key_Enter)},
         "a click on Adv"},
        {C::Clear,
         G::Printer,
         "ClearAction",
         "Clear the paper",
         "clears the paper; printing goes on at the same column, and the cleared sheet stays "
         "in the history",
         {K(Qt::CTRL | Qt::Key_L)},
         std::nullopt,
         none,
         "a double-click on the paper"},
        {C::Menu,
         G::Window,
         "MenuAction",
         "Menu",
         "opens the menu of these commands",
         {K(Qt::Key_Menu), K(Qt::SHIFT | Qt::Key_F10)},
         std::nullopt,
         none},
        {C::Help,
         G::Window,
         "HelpAction",
         "Keys and mouse\u2026",
         "lists the keys and what the mouse does",
         {K(Qt::Key_F1)},
         K::HelpContents,
         none},
        {C::Close,
         G::Window,
         "CloseAction",
         "Close",
         "closes the window and ends the program, writing the settings; with a list, a menu, a "
         "field or a dialog open, Escape closes only that",
         {K(Qt::Key_Escape), K(Qt::CTRL | Qt::Key_Q)},
         K::Quit,
         {K(Qt::SHIFT | Qt::Key_Escape), K(Qt::CTRL | Qt::Key_Escape), K(Qt::ALT | Qt::Key_Escape)},
         "the close box"},
    };
}

// The name of the dynamic property that ties an action to its command. AddWindowActions writes it
// and WindowAction reads it, so both must use this one constant.
const char* const kCommandIndex = "lumetraCommand";

} // namespace

const std::vector<TWindowCommand>& WindowCommands() {
    // Built at the first call and kept until the process ends, so the references that
    // WindowCommand hands out stay valid.
    static const std::vector<TWindowCommand> commands = MakeCommands();
    return commands;
}

const TWindowCommand& WindowCommand(TCommand command) {
    for (const TWindowCommand& c : WindowCommands())
        if (c.Command == command)
            return c;
    // Reached when a value is added to TCommand without an entry in MakeCommands.
    throw std::logic_error("a command without an entry in the table");
}

const std::vector<TMouseUse>& MouseOnlyUses() {
    static const std::vector<TMouseUse> uses = {
        {"a drag over the paper",
         "selects whole lines (shown tinted) for copy and save; a new drag replaces the "
         "selection, a double-click clears it with the paper"},
        {"the bar over the paper's right edge",
         "shows where the view is in the history while it is scrolled back; drag or click it to "
         "move there"},
    };
    return uses;
}

QString KeyName(const QKeySequence& key) {
    // PortableText spells keys the same in every language, which is what makes the comparisons
    // below work. "Ctrl+PgUp" splits into "Ctrl" and "PgUp" and comes back as "Ctrl+Page Up". A
    // plus key survives too: "Ctrl++" splits into "Ctrl" and two empty parts, and joining restores
    // it. Return and the keypad's Enter both end up as "Enter".
    QStringList parts = key.toString(QKeySequence::PortableText).split(QLatin1Char('+'));
    for (QString& part : parts) {
        if (part == QLatin1String("PgUp"))
            part = QStringLiteral("Page Up");
        else if (part == QLatin1String("PgDown"))
            part = QStringLiteral("Page Down");
        else if (part == QLatin1String("Esc"))
            part = QStringLiteral("Escape");
        else if (part == QLatin1String("Return"))
            part = QStringLiteral("Enter");
        else if (part == QLatin1String("Ins"))
            part = QStringLiteral("Insert");
        else if (part == QLatin1String("Del"))
            part = QStringLiteral("Delete");
    }
    return parts.join(QLatin1Char('+'));
}

void AddWindowActions(QWidget& window) {
    // Every command's own keys are its alone: a desktop's standard sequence gives
    // a command no key that another command has (GNOME's Ctrl+G for "find next"
    // is the go-to field's here).
    QSet<QKeySequence> taken;
    // The whole table is gathered before the first action is made. FindOlder stands before GoTo,
    // so Ctrl+G must already count as taken when FindOlder's standard keys are looked at; filling
    // the set along with the actions would let FindOlder have it.
    for (const TWindowCommand& c : WindowCommands())
        for (const QList<QKeySequence>* keys : {&c.Keys, &c.Quiet})
            for (const QKeySequence& key : *keys)
                taken.insert(key);
    for (std::size_t i = 0; i < WindowCommands().size(); ++i) {
        const TWindowCommand& c = WindowCommands()[i];
        // The order of the list matters, since a menu shows an action's first shortcut: own keys,
        // then the desktop's, then the quiet ones.
        QList<QKeySequence> keys = c.Keys;
        if (c.Standard)
            for (const QKeySequence& key : QKeySequence::keyBindings(*c.Standard))
                if (!key.isEmpty() && !taken.contains(key) && !keys.contains(key)) {
                    keys.push_back(key);
                    // A standard key is taken as soon as it is given out, so a later command whose
                    // standard sequence includes the same key doesn't get it as well. Qt treats a
                    // key shared by two enabled actions of a window as ambiguous and triggers
                    // neither.
                    taken.insert(key);
                }
        keys += c.Quiet;
        auto* action = new QAction(QString::fromUtf8(c.Text), &window);
        action->setObjectName(QString::fromUtf8(c.Name));
        action->setShortcuts(keys);
        // Some platforms and styles hide shortcuts in context menus unless the action asks for
        // them.
        action->setShortcutVisibleInContextMenu(true);
        action->setToolTip(QString::fromUtf8(c.Help));
        action->setProperty(kCommandIndex, static_cast<int>(c.Command));
        // Being the action's parent only makes the window its owner. The shortcuts work, and
        // window.actions() returns the action to the lookups below, only once it is added to the
        // window.
        window.addAction(action);
    }
}

QAction& WindowAction(const QWidget& window, TCommand command) {
    // An action that was added to the window by other means has no such property; its invalid
    // QVariant equals no command number, so it is passed over.
    for (QAction* action : window.actions())
        if (action->property(kCommandIndex) == QVariant(static_cast<int>(command)))
            return *action;
    throw std::logic_error("the window has no action for a command");
}

void OnWindowAction(QWidget& window, TCommand command, std::function<void()> handler) {
    // The window is the context of the connection, so the handler is disconnected when the window
    // is destroyed. A second call for the same command adds a handler rather than replacing the
    // first; both run, in the order they were connected.
    QObject::connect(&WindowAction(window, command), &QAction::triggered, &window,
                     std::move(handler));
}

QList<QKeySequence> ListedKeys(const QWidget& window, TCommand command) {
    // Read from the action and not from the table, because the desktop's keys are known only
    // there. Advance, for example, has Ctrl+Return and the quiet Ctrl+Enter; the quiet one is
    // removed, and KeyName spells the one left as "Ctrl+Enter", so the list doesn't show the same
    // text twice.
    QList<QKeySequence> keys = WindowAction(window, command).shortcuts();
    for (const QKeySequence& quiet : WindowCommand(command).Quiet)
        keys.removeAll(quiet);
    return keys;
}

QMenu* MakeCommandMenu(QWidget& window, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("CommandMenu");
    menu->setTitle(QStringLiteral("Commands"));
    QMenu* scroll = nullptr;
    std::optional<TCommandGroup> group;
    for (const TWindowCommand& c : WindowCommands()) {
        if (c.Command == TCommand::Menu)
            continue;
        QAction& action = WindowAction(window, c.Command);
        if (c.Group == TCommandGroup::Scroll) {
            // The submenu is made at the first scroll command, so it stands where that command
            // stands in the table: after the history commands.
            if (!scroll) {
                scroll = menu->addMenu(QStringLiteral("Move through the history"));
                scroll->setObjectName("ScrollMenu");
            }
            // The menu shares the window's action instead of copying it, so the entry is enabled
            // or disabled with the action and runs the same handlers as the key.
            scroll->addAction(&action);
            // The group is left as it was, so the submenu counts as part of the group before it.
            // With this table the menu runs: paper, separator, history and the submenu, separator,
            // printer, separator, window.
            continue;
        }
        // No group is set before the first entry, which keeps a separator from opening the menu.
        if (group && *group != c.Group)
            menu->addSeparator();
        group = c.Group;
        menu->addAction(&action);
    }
    return menu;
}

bool TriggerWindowAction(QWidget& window, const QKeyEvent& event) {
    // Keys of the number pad arrive with KeypadModifier, which the table's shortcuts don't have.
    // Without removing it, Ctrl with the keypad's Enter wouldn't match Advance's quiet Ctrl+Enter.
    // The other modifiers must match exactly: Shift+Up doesn't stand for Up.
    const QKeySequence pressed(
        QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
    // The enabled state is tested here because trigger() does nothing on a disabled action, and
    // the caller would still be told that the key was used.
    for (QAction* action : window.actions())
        if (action->isEnabled() && action->shortcuts().contains(pressed)) {
            // The handlers connected directly have run by the time this returns, and the search
            // stops at the first match, so one key press triggers at most one action.
            action->trigger();
            return true;
        }
    return false;
}

} // namespace lumetra
