/*
 * Turns the window's commands, followed by the uses only the mouse has, into rows for a dialog, a
 * Markdown table and roff paragraphs. The dialog takes keys and help from the actions of a given
 * window, while the two document tables read the command entries directly and so need no window.
 * Small helpers spell the keys, shape sentences and escape text for roff.
 */
#include "KeyHelp.h"

#include "WindowActions.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// Goes into both documents as it stands, not through Roff(), so it must hold no backslash and not
// start with a dot or an apostrophe.
const char* const kDesktopKeysNote =
    "Keys the desktop has for copy, save, print, find, help or quit (such as Ctrl+Insert to "
    "copy) work too; F1 lists them all.";

QStringList Names(const QList<QKeySequence>& keys) {
    QStringList names;
    for (const QKeySequence& key : keys)
        names << KeyName(key);
    return names;
}

// "copies the view" -> "Copies the view."
QString Sentence(const QString& text) {
    // An empty text has no first character for s[0] below.
    if (text.isEmpty())
        return text;
    QString s = text;
    s[0] = s[0].toUpper();
    if (!s.endsWith(QLatin1Char('.')))
        s += QLatin1Char('.');
    return s;
}

// Text for a roff line of its own: no escapes, no request at its start.
QString Roff(const QString& text) {
    QString s = text;
    // Backslashes come first: done after the prepend, this would also turn the added \& into \e&.
    // A text ".x" becomes "\&.x", which roff prints as ".x" instead of taking it for a request.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    if (s.startsWith(QLatin1Char('.')) || s.startsWith(QLatin1Char('\'')))
        s.prepend(QStringLiteral("\\&"));
    return s;
}

} // namespace

std::vector<TKeyHelpLine> KeyHelpLines(const QWidget& window) {
    std::vector<TKeyHelpLine> lines;
    for (const TWindowCommand& c : WindowCommands()) {
        const QAction& action = WindowAction(window, c.Command);
        lines.push_back({action.objectName(), Names(ListedKeys(window, c.Command)),
                         c.Mouse ? QString::fromUtf8(c.Mouse) : QString(), action.toolTip()});
    }
    for (const TMouseUse& use : MouseOnlyUses())
        lines.push_back({{}, {}, QString::fromUtf8(use.Mouse), QString::fromUtf8(use.Help)});
    return lines;
}

QDialog* ShowKeyHelp(QWidget& window) {
    // The object name set below is what marks an open list; looking at direct children only keeps
    // the search to this window's own dialog.
    if (auto* open =
            window.findChild<QDialog*>(QStringLiteral("KeyHelp"), Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* dialog = new QDialog(&window);
    dialog->setObjectName("KeyHelp");
    // A closed list is destroyed, not just hidden, so the next call builds a new one from the
    // actions as they are then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Keys and mouse"));
    auto* table = new QTableWidget(dialog);
    table->setObjectName("KeyHelpTable");
    table->setAccessibleName(QStringLiteral("Keys and mouse"));
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Keys"), QStringLiteral("Mouse"), QStringLiteral("What it does")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(true);
    const std::vector<TKeyHelpLine> lines = KeyHelpLines(window);
    table->setRowCount(static_cast<int>(lines.size()));
    for (int row = 0; row < table->rowCount(); ++row) {
        const TKeyHelpLine& line = lines[static_cast<std::size_t>(row)];
        // The table takes ownership of its items.
        table->setItem(row, 0, new QTableWidgetItem(line.Keys.join(QStringLiteral(", "))));
        table->setItem(row, 1, new QTableWidgetItem(line.Mouse));
        table->setItem(row, 2, new QTableWidgetItem(line.Help));
    }
    table->setColumnWidth(0, 130);
    table->setColumnWidth(1, 150);
    table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Close has the reject role, so the box reports it through rejected, not accepted.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(table);
    layout->addWidget(buttons);
    dialog->resize(640, 480);
    // Row heights depend on where the text wraps, so this follows the filling of the cells and the
    // setting of the column widths.
    table->resizeRowsToContents();
    dialog->show();
    // Lets the arrow keys move through the rows at once.
    table->setFocus(Qt::OtherFocusReason);
    return dialog;
}

std::string KeyTableMarkdown() {
    QString out = QStringLiteral("| key | with the mouse | what it does |\n|---|---|---|\n");
    // One arg() call with all three texts fills the places in a single pass, so a "%1" inside a
    // key or help text is not itself replaced.
    for (const TWindowCommand& c : WindowCommands())
        out +=
            QStringLiteral("| %1 | %2 | %3 |\n")
                .arg(Names(c.Keys).join(QStringLiteral(", ")),
                     c.Mouse ? QString::fromUtf8(c.Mouse) : QString(), QString::fromUtf8(c.Help));
    for (const TMouseUse& use : MouseOnlyUses())
        out += QStringLiteral("|  | %1 | %2 |\n")
                   .arg(QString::fromUtf8(use.Mouse), QString::fromUtf8(use.Help));
    // The empty line ends the Markdown table; without it the note would become one more row.
    out += QStringLiteral("\n") + QString::fromUtf8(kDesktopKeysNote) + QStringLiteral("\n");
    return out.toStdString();
}

std::string KeyTableRoff() {
    QString out;
    for (const TWindowCommand& c : WindowCommands()) {
        QStringList keys;
        for (const QString& name : Names(c.Keys))
            keys << QStringLiteral("\\fB%1\\fR").arg(Roff(name));
        QString tag = keys.join(QStringLiteral(", "));
        if (c.Mouse)
            tag += QStringLiteral(" or ") + Roff(QString::fromUtf8(c.Mouse));
        // .TP takes the next line as the tag and the text after it as the indented body, so each
        // must stay on a line of its own.
        out += QStringLiteral(".TP\n") + tag + QStringLiteral("\n") +
               Roff(Sentence(QString::fromUtf8(c.Help))) + QStringLiteral("\n");
    }
    // Sentence() is used here for its capital letter; chopped(1) drops the full stop it ensures,
    // so "turn the wheel" gives the tag "Turn the wheel".
    for (const TMouseUse& use : MouseOnlyUses())
        out += QStringLiteral(".TP\n") + Roff(Sentence(QString::fromUtf8(use.Mouse)).chopped(1)) +
               QStringLiteral("\n") + Roff(Sentence(QString::fromUtf8(use.Help))) +
               QStringLiteral("\n");
    // .PP ends the last entry's indentation, so the note starts at the normal margin.
    out += QStringLiteral(".PP\n") + QString::fromUtf8(kDesktopKeysNote) + QStringLiteral("\n");
    return out.toStdString();
}

} // namespace lumetra
