/*
 * Shows a warning in a modal box or, once WarnWithoutBoxes has been called, as one line on stderr
 * that waits for no click; nothing here switches the boxes back on.
 */
#include "Warnings.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <cstdio>

namespace lumetra {

namespace {
bool gWithoutBoxes = false;
} // namespace

void WarnWithoutBoxes() {
    gWithoutBoxes = true;
}

bool WarningsWithoutBoxes() {
    return gWithoutBoxes;
}

void ShowWarning(QWidget* parent, const QString& title, const QString& text) {
    if (gWithoutBoxes) {
        // The title is not part of this line.
        const QByteArray line =
            (QCoreApplication::applicationName() + QStringLiteral(": ") + text).toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
        std::fflush(stderr);
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace lumetra
