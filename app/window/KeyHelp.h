// The keys list (F1) and the key tables of the documents, all made from the
// window's commands (WindowActions.h), so none can lag behind the keys: the
// list reads the window's actions each time it opens (with the desktop's own
// keys for a command where it has some), README.md's table and the manual page's
// KEYS section are made from the commands' own keys (scripts/update-key-docs
// writes them; a test checks that they are current).
//
// UI thread only for the list; the tables need no application.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace lumetra {

// One line of the keys list.
struct TKeyHelpLine {
    QString Name;     // the action's object name ("" for what only the mouse does)
    QStringList Keys; // as KeyName spells them
    QString Mouse;
    QString Help;
};
// The keys list of `window`, from its actions, then what only the mouse does.
std::vector<TKeyHelpLine> KeyHelpLines(const QWidget& window);

// Shows the keys list of `window`, a dialog of its own beside it (one at a time:
// F1 again brings it to the front). Escape or Close closes it.
QDialog* ShowKeyHelp(QWidget& window);

// README.md's table of keys (Markdown) and the manual page's (roff), the
// commands' own keys with what the mouse does for them.
std::string KeyTableMarkdown();
std::string KeyTableRoff();

} // namespace lumetra
