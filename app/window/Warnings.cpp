/*
 * Both ShowMessage and HandleException end in ShowWarning, which picks between a modal box and a
 * line on standard error by one process-wide flag.
 */
#include "Warnings.h"

#include "core/IniFile.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>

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
        // The title is left out here; the application's name stands in its place.
        const QByteArray line =
            (QCoreApplication::applicationName() + QStringLiteral(": ") + text).toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
        std::fflush(stderr);
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void ShowMessage(QWidget* parent, const QString& text) {
    // Each line is shortened by itself, so a very long name in one line doesn't cost the reader
    // the lines after it.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = QString::fromStdString(ShortenForMessage(line.toStdString()));
    ShowWarning(parent, QString::fromUtf8(kApplicationTitle), lines.join(QLatin1Char('\n')));
}

void HandleException(const std::exception& error, QWidget* parent) {
    ShowMessage(parent, QString::fromUtf8(error.what()));
}

} // namespace lumetra
