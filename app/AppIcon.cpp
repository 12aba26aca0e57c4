/*
 * Gathers the printer picture from each size directory under :/icons into one icon of several
 * sizes.
 */
#include "AppIcon.h"

#include <QDir>
#include <QString>

namespace lumetra {

QIcon ApplicationIcon() {
    QIcon icon;
    const QDir sizes(QStringLiteral(":/icons"));
    for (const QString& size : sizes.entryList(QDir::Dirs))
        icon.addFile(sizes.filePath(size + QStringLiteral("/lumetra-printer.png")));
    return icon;
}

} // namespace lumetra
