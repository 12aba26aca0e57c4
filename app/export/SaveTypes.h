// The kinds of file the save dialog writes, which filter picks which, and the
// file name each one gets.
//
// The right-click save dialog (SaveDialog.h, UI thread) offers DialogSaveTypes()
// in this order as its name filters: SaveTypes(), whose first, the Windows bitmap
// of the view, is the default; the whole history's text and bytes; and while
// lines are selected, the selection's types, the first of them then the default. The type comes
// from the filter the user picked, never from the typed name, and the name is then made to end in
// that type's suffix, so that a file is what its name says (no bitmap called .jpg). Pure functions
// apart from DefaultSaveFolder, which asks the system for the user's folders.
#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

namespace lumetra {

enum class TSaveKind {
    ViewBitmap,    // what the paper view shows, as a Windows bitmap
    ViewPng,       // the same as PNG
    SheetPng,      // the whole sheet in view (PaperExport.h) as one tall PNG
    HistoryPdf,    // the whole history as A4 pages, as the printer mirror prints it
    SheetText,     // the whole sheet in view as UTF-8 text
    SheetRaw,      // the bytes received for the whole sheet in view, unchanged
    HistoryText,   // every sheet of the history as UTF-8 text, oldest first
    HistoryRaw,    // the bytes received for every sheet of the history
    SelectionPng,  // the selected lines as one PNG, their rows as the paper shows them
    SelectionPdf,  // the selected lines as A4 pages, as the printer mirror prints them
    SelectionText, // the selected lines as UTF-8 text
    SelectionRaw,  // the bytes received for the selected lines
};

struct TSaveType {
    TSaveKind Kind;
    QString Filter; // the dialog's name filter
    QString Suffix; // without the dot
};

// The view's, the sheet's and the history's PDF, in the dialog's order; the first
// is the default.
const std::vector<TSaveType>& SaveTypes();
// The whole history's text and bytes.
const std::vector<TSaveType>& HistorySaveTypes();
// The selected lines' types.
const std::vector<TSaveType>& SelectionSaveTypes();
// What the dialog offers, in its order, with or without lines selected.
std::vector<TSaveType> DialogSaveTypes(bool selection);
bool IsSelectionKind(TSaveKind kind);

// The type of the dialog filter `filter` (any of the above); the default type
// when it is none.
const TSaveType& SaveTypeForFilter(const QString& filter);

// `path` with `type`'s suffix: added when the file name has none, put in place
// of one that is another (".JPG" and ".jpg" alike); kept when it is right in
// any case. "a.b/c" gets one added; "c." ends up "c.bmp".
QString WithSuffix(const QString& path, const TSaveType& type);

// The first save's name, "printout-YYYY-MM-DD-HHMM.bmp".
QString DefaultSaveName(const QDateTime& when);

// The user's pictures folder, else documents, else home.
QString DefaultSaveFolder();

} // namespace lumetra
