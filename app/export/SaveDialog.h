// The save dialog the right-click and Ctrl+S open: its title, its filters (the
// types of SaveTypes.h, the selection's when lines are selected), the offered
// name, and the question when the name had to change to the type's suffix.
//
// UI thread only; TPaperExport opens it and writes what was chosen.
#pragma once

#include "SaveTypes.h"

#include <QString>

#include <optional>

class QFileDialog;

namespace lumetra {

struct TSaveChoice {
    TSaveType Type;
    QString Path; // with the type's suffix
};

// Asks where to save what in `dialog` (the caller's, with the window as its
// parent, kept until the save is done), offering `offered` (a folder and a
// name); with `selection`, also the types of the selected lines, the first of
// them chosen. Nothing when the user cancelled or would not replace a file.
std::optional<TSaveChoice> AskWhereToSave(QFileDialog& dialog, const QString& offered,
                                          bool selection);

} // namespace lumetra
