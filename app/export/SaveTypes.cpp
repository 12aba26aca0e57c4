/*
 * Holds one ordered table of save types and derives everything else from it. The three public
 * lists are slices copied from the table once, and the dialog's list is those slices joined again
 * in the same order. A filter's text leads back to its table entry, whose suffix then settles the
 * file name. The remaining functions supply the name and folder to start from.
 */
#include "SaveTypes.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstddef>

namespace lumetra {

namespace {

// Every type: the first six are SaveTypes(), then two of the whole history, then
// the selection's four.
const std::vector<TSaveType>& AllTypes() {
    // Built on the first call and kept until the program ends, so references to its entries stay
    // valid. Filter texts must differ from each other, since they are the lookup key; suffixes
    // repeat ("png" occurs three times) and could not serve.
    static const std::vector<TSaveType> types = {
        {TSaveKind::ViewBitmap, QStringLiteral("Windows Bitmap (*.bmp)"), QStringLiteral("bmp")},
        {TSaveKind::ViewPng, QStringLiteral("PNG Image (*.png)"), QStringLiteral("png")},
        {TSaveKind::SheetPng, QStringLiteral("PNG Image of the Whole Sheet (*.png)"),
         QStringLiteral("png")},
        {TSaveKind::HistoryPdf, QStringLiteral("PDF of the Whole History (*.pdf)"),
         QStringLiteral("pdf")},
        {TSaveKind::SheetText, QStringLiteral("Text of the Whole Sheet (*.txt)"),
         QStringLiteral("txt")},
        {TSaveKind::SheetRaw, QStringLiteral("Raw Print Stream of the Whole Sheet (*.bin)"),
         QStringLiteral("bin")},
        {TSaveKind::HistoryText, QStringLiteral("Text of the Whole History (*.txt)"),
         QStringLiteral("txt")},
        {TSaveKind::HistoryRaw, QStringLiteral("Raw Print Stream of the Whole History (*.bin)"),
         QStringLiteral("bin")},
        {TSaveKind::SelectionPng, QStringLiteral("PNG Image of the Selected Lines (*.png)"),
         QStringLiteral("png")},
        {TSaveKind::SelectionPdf, QStringLiteral("PDF of the Selected Lines (*.pdf)"),
         QStringLiteral("pdf")},
        {TSaveKind::SelectionText, QStringLiteral("Text of the Selected Lines (*.txt)"),
         QStringLiteral("txt")},
        {TSaveKind::SelectionRaw, QStringLiteral("Raw Print Stream of the Selected Lines (*.bin)"),
         QStringLiteral("bin")},
    };
    return types;
}

// Indexes into the table where the second and third slices begin: entries 0 to 5, 6 to 7, and 8 to
// the end. Inserting or moving an entry means adjusting these, or types land in the wrong list.
constexpr std::ptrdiff_t kHistoryTypes = 6, kSelectionTypes = 8;

} // namespace

const std::vector<TSaveType>& SaveTypes() {
    static const std::vector<TSaveType> types(AllTypes().begin(),
                                              AllTypes().begin() + kHistoryTypes);
    return types;
}

const std::vector<TSaveType>& HistorySaveTypes() {
    static const std::vector<TSaveType> types(AllTypes().begin() + kHistoryTypes,
                                              AllTypes().begin() + kSelectionTypes);
    return types;
}

const std::vector<TSaveType>& SelectionSaveTypes() {
    static const std::vector<TSaveType> types(AllTypes().begin() + kSelectionTypes,
                                              AllTypes().end());
    return types;
}

std::vector<TSaveType> DialogSaveTypes(bool selection) {
    std::vector<TSaveType> types = SaveTypes();
    types.insert(types.end(), HistorySaveTypes().begin(), HistorySaveTypes().end());
    if (selection)
        types.insert(types.end(), SelectionSaveTypes().begin(), SelectionSaveTypes().end());
    return types;
}

// Lists the kinds by hand, apart from the table, so a new selection kind has to be added in both
// places.
bool IsSelectionKind(TSaveKind kind) {
    return kind == TSaveKind::SelectionPng || kind == TSaveKind::SelectionPdf ||
           kind == TSaveKind::SelectionText || kind == TSaveKind::SelectionRaw;
}

// Compares the whole filter text, case included.
const TSaveType& SaveTypeForFilter(const QString& filter) {
    for (const TSaveType& type : AllTypes())
        if (type.Filter == filter)
            return type;
    return SaveTypes().front();
}

QString WithSuffix(const QString& path, const TSaveType& type) {
    // Only the last part of the path: a dot in a folder name is no suffix.
    const qsizetype slash =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // Without a separator slash is -1, so this takes the whole path.
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot (".hidden") names the file; it is no suffix.
    if (dot <= 0)
        return path + QLatin1Char('.') + type.Suffix;
    if (name.mid(dot + 1).compare(type.Suffix, Qt::CaseInsensitive) == 0)
        return path;
    // Keeps everything up to and including the dot: for "out/a.JPG" slash is 3 and dot is 1, so
    // the first 6 characters, "out/a.", stay. Only the last suffix goes: "a.tar.gz" becomes
    // "a.tar.bmp".
    return path.left(slash + 1 + dot + 1) + type.Suffix;
}

QString DefaultSaveName(const QDateTime& when) {
    // The single quotes keep Qt from reading letters of the fixed text as date fields. MM is the
    // month and mm the minute; 9:05 in the morning gives "0905".
    return when.toString(QStringLiteral("'printout-'yyyy-MM-dd-HHmm'.bmp'"));
}

QString DefaultSaveFolder() {
    for (const auto location :
         {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // The system may name no folder, or one that does not exist; either way the next candidate
        // is tried.
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

} // namespace lumetra
