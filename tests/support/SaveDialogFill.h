// The window's save dialog filled in as a user fills it in: the type picked from
// its list, a name typed into its name field, Save pressed. Through the dialog's
// own widgets: QFileDialog::selectFile would leave the name field alone while it
// has the focus, and the save would go to the name the dialog offered.
#pragma once

#include "QtHelpers.h"
#include "app/export/PaperExport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace lumetra::test {

struct TSaveAnswer {
    QString Filter; // the type picked in the list ("PNG Image (*.png)"); empty: the one offered
    QString Name;   // typed into the name field: a path, or a name in the folder offered
    // False: the dialog's own question about a name that is there is not asked
    // (as if answered Yes before it came).
    bool AskToReplace = true;
    bool Cancel = false; // Cancel pressed instead, with the dialog as it was offered
};

// Fills the open save dialog with `answer` and presses Save (or Cancel). The dialog closes
// unless it has something to say first (its question about replacing a file, or
// a folder typed as the name, which it opens).
inline void FillSaveDialog(QFileDialog& dialog, const TSaveAnswer& answer) {
    if (answer.Cancel) {
        dialog.reject();
        return;
    }
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* files = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!types || !name || !files || !files->selectionModel()) {
        ADD_FAILURE() << "not Qt's own save dialog: no type list, name field or file list";
        dialog.reject();
        return;
    }
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !answer.AskToReplace);
    if (!answer.Filter.isEmpty()) {
        const int type = types->findText(answer.Filter);
        if (type < 0) {
            ADD_FAILURE() << "the dialog offers no type " << answer.Filter.toStdString();
            dialog.reject();
            return;
        }
        // What a pick in the list does: the dialog takes the type, and the window
        // hears which one it was.
        types->setCurrentIndex(type);
        emit types->activated(type);
        emit types->textActivated(types->itemText(type));
    }
    // A file picked in the list would be saved to rather than the name typed; the
    // name field picks the file it names when it is there, and nothing else.
    files->selectionModel()->clearSelection();
    name->setText(answer.Name);
    static_cast<QDialog&>(dialog).accept(); // QFileDialog::accept, as Save calls it
}

// Opens the window's save dialog with `open` (a right-click, Ctrl+S), fills it
// with `answer` once it is shown, and waits until the save it asked for has
// ended, however it ended (written, refused with a message, cancelled): until
// `paperExport` (the window's) counts one more. `look` sees the dialog as it was
// offered, before it is filled. Dialogs other than the save dialog (a progress
// dialog) go to what the watcher's OnDialog was. False, with a failure, when no
// save dialog came or the save did not end.
inline bool SaveThroughDialog(TModalWatcher& watcher, const TPaperExport& paperExport,
                              const std::function<void()>& open, const TSaveAnswer& answer,
                              const std::function<void(QFileDialog&)>& look = {}) {
    const std::function<void(QWidget*)> others = watcher.OnDialog;
    bool filled = false;
    watcher.OnDialog = [&](QWidget* shown) {
        auto* dialog = qobject_cast<QFileDialog*>(shown);
        if (!dialog || filled) {
            if (others)
                others(shown);
            else if (auto* other = qobject_cast<QDialog*>(shown)) {
                ADD_FAILURE() << "an unexpected " << shown->metaObject()->className();
                other->reject();
            }
            return;
        }
        filled = true;
        if (look)
            look(*dialog);
        FillSaveDialog(*dialog, answer);
    };
    const std::uint64_t before = paperExport.SavesEnded();
    open();
    const bool ended =
        PumpUntil([&] { return paperExport.SavesEnded() > before; }, kWindowEventLimitMs);
    watcher.OnDialog = others;
    EXPECT_TRUE(filled) << "no save dialog came";
    EXPECT_TRUE(ended) << "the save did not end";
    return filled && ended;
}

} // namespace lumetra::test
