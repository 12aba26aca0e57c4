// A PDF's pages as greyscale images, rendered by poppler's pdftoppm (empty when
// it is not installed). `inches` > 0 keeps only that much of each page's
// top-left corner, which keeps high resolutions cheap.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include <vector>

namespace lumetra::test {

inline std::vector<QImage> PdfPages(const QString& pdf, int dpi, int inches = 0) {
    const QString prefix = pdf + ".page";
    QStringList args = {"-r", QString::number(dpi), "-gray"};
    if (inches > 0)
        args << "-x"
             << "0"
             << "-y"
             << "0"
             << "-W" << QString::number(inches * dpi) << "-H" << QString::number(inches * dpi);
    QProcess::execute("pdftoppm", args << pdf << prefix);
    std::vector<QImage> pages;
    const QFileInfo info(pdf);
    for (const QString& name :
         QDir(info.path()).entryList({info.fileName() + ".page*.pgm"}, QDir::Files, QDir::Name))
        pages.emplace_back(info.path() + "/" + name);
    return pages;
}

} // namespace lumetra::test
