/*
 * Sets up the caller's file dialog, runs it until the user closes it, and turns the answer into a
 * type and a path. The picked filter alone decides the type; the typed name is then bent to fit
 * it. Cancelling, an empty choice or a refused replacement all end in an empty result, and nothing
 * is written here.
 */
#include "SaveDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace lumetra {

std::optional<TSaveChoice> AskWhereToSave(QFileDialog& dialog, const QString& offered,
                                          bool selection) {
    QWidget& window = *dialog.parentWidget();
    dialog.setWindowTitle(QStringLiteral("Save Printer Image"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (const TSaveType& type : DialogSaveTypes(selection))
        filters << type.Filter;
    dialog.setNameFilters(filters);
    // Lines selected are what is to be saved; else the view's bitmap.
    const TSaveType& first = selection ? SelectionSaveTypes().front() : SaveTypes().front();
    dialog.setDefaultSuffix(first.Suffix);
    dialog.selectNameFilter(first.Filter);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // Keeps the suffix added to a bare name in step with the filter, so the dialog's own overwrite
    // question concerns the final name.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) {
                         dialog.setDefaultSuffix(SaveTypeForFilter(filter).Suffix);
                     });
    dialog.setDirectory(QFileInfo(offered).absolutePath());
    dialog.selectFile(QFileInfo(offered).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const TSaveType& type = SaveTypeForFilter(dialog.selectedNameFilter());
    const QString typed = dialog.selectedFiles().constFirst();
    // With the bitmap filter, "scan.png" becomes "scan.bmp", a file the dialog never checked.
    const QString path = WithSuffix(typed, type);
    // The dialog asked about the name as typed; a changed name is asked about here.
    if (path != typed && QFileInfo::exists(path) &&
        QMessageBox::question(&window, QStringLiteral("Save Printer Image"),
                              QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                  .arg(QFileInfo(path).fileName())) != QMessageBox::Yes)
        return std::nullopt;
    return TSaveChoice{type, path};
}

} // namespace lumetra
