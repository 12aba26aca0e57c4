// A PDF's pages as greyscale images, rendered by poppler's pdftoppm (empty when
// it is not installed). `inches` > 0 keeps only that much of each page's
// top-left corner, which keeps high resolutions cheap.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include <string>

#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace lumetra::test {

#ifdef _WIN32
// Under Wine the host's pdftoppm does the rendering: Wine starts a Unix program
// by its path on the drive that maps "/", and the program needs Unix paths. On
// Windows itself, pdftoppm is looked for on PATH and gets the paths as they are.
inline QString PdfToPpmPath(const QString& path) {
    using TToUnix = char* (*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<TToUnix>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix)
        return path;
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    char* unixPath = toUnix(reinterpret_cast<LPCWSTR>(native.utf16()));
    if (!unixPath)
        return path;
    const QString result = QString::fromUtf8(unixPath);
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

// Runs pdftoppm and waits for it. Under Wine a Unix program started from a
// Windows one cannot be waited for, so a shell runs it and then writes a marker
// file, which is waited for instead.
inline void RunPdfToPpm(const QStringList& args, const QString& marker) {
    const QString shell = QStringLiteral("Z:\\bin\\sh");
    if (!QFileInfo::exists(QStringLiteral("Z:\\usr\\bin\\pdftoppm")) || !QFileInfo::exists(shell)) {
        QProcess::execute(QStringLiteral("pdftoppm"), args);
        return;
    }
    QStringList all = {QStringLiteral("-c"), QStringLiteral("pdftoppm \"$@\"; echo >\"$0\""),
                       PdfToPpmPath(marker)};
    all << args;
    QString line = QStringLiteral("sh");
    for (const QString& arg : all)
        line += QStringLiteral(" \"") + QString(arg).replace('"', QStringLiteral("\\\"")) +
                QStringLiteral("\"");
    std::wstring app = shell.toStdWString(), command = line.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    QFile::remove(marker);
    if (!CreateProcessW(app.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int waited = 0; waited < 120000 && !QFileInfo::exists(marker); waited += 20)
        Sleep(20);
    QFile::remove(marker);
}
#else
inline void RunPdfToPpm(const QStringList& args, const QString&) {
    QProcess::execute(QStringLiteral("pdftoppm"), args);
}
inline QString PdfToPpmPath(const QString& path) {
    return path;
}
#endif

// Whether pdftoppm can be run at all.
inline bool HavePdfToPpm() {
#ifdef _WIN32
    if (QFileInfo::exists(QStringLiteral("Z:\\usr\\bin\\pdftoppm")))
        return true;
#endif
    return QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-v")}) >= 0;
}

inline std::vector<QImage> PdfPages(const QString& pdf, int dpi, int inches = 0) {
    const QString prefix = PdfToPpmPath(pdf) + ".page";
    QStringList args = {"-r", QString::number(dpi), "-gray"};
    if (inches > 0)
        args << "-x"
             << "0"
             << "-y"
             << "0"
             << "-W" << QString::number(inches * dpi) << "-H" << QString::number(inches * dpi);
    RunPdfToPpm(args << PdfToPpmPath(pdf) << prefix, pdf + ".done");
    std::vector<QImage> pages;
    const QFileInfo info(pdf);
    for (const QString& name :
         QDir(info.path()).entryList({info.fileName() + ".page*.pgm"}, QDir::Files, QDir::Name))
        pages.emplace_back(info.path() + "/" + name);
    return pages;
}

} // namespace lumetra::test
