// Getting long printouts out of a real window (offscreen): the whole history as
// PDF for 10,000 and 100,000 printed lines (time, size, pages; a clear every
// 5,000 lines puts tear-off gaps in), and Ctrl+Shift+C of a 10,000-line sheet
// (picture and text onto the clipboard); the whole history as text and as raw
// bytes, with the longest time the window's events waited meanwhile (a 1 ms
// timer's longest gap) and how much the peak resident size grew. Goals: under 1 s
// per 10,000 lines and 20 KB per page for the PDF, growing linearly; the copy
// under 100 ms; the text and raw saves never keep events waiting more than 16 ms
// and grow the peak by no more than a few MB, however long the history.
// Usage: export_bench [LINES]   (the larger history, default 100,000 lines)
#include "app/export/PaperExport.h"
#include "app/window/PrinterUnit.h"
#include "engine/TextCodec.h"
#include "pty/PseudoTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// A listing: 4 to 20 characters a line, as a calculator prints programs and results.
std::vector<std::uint8_t> Listing(int lines, int from = 0) {
    std::string text;
    for (int i = from; i < from + lines; ++i) {
        std::string line = std::to_string(i % 1000) + " STO " + std::to_string(i * 37 % 10000);
        line.resize(static_cast<std::size_t>(4 + i % 17), 'X');
        text += line + "\n";
    }
    return *lumetra::EncodeText(text, 8, false);
}

int Pages(const QString& pdf) {
    QProcess info;
    info.start("pdfinfo", {pdf});
    info.waitForFinished(60000);
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    const qsizetype at = out.indexOf("Pages:");
    return at < 0 ? -1 : out.mid(at + 6).section('\n', 0, 0).trimmed().toInt();
}

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Saves `kind` to `path` with a 1 ms timer running; prints the time, the size, the
// timer's longest gap and the growth of the peak resident size.
void TimedSave(lumetra::TPrinterForm& form, lumetra::TSaveKind kind, const QString& path,
               const std::string& what) {
    QElapsedTimer clock, timer;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    const long before = PeakKb();
    tick.start();
    clock.start();
    timer.start();
    form.Export().Save(kind, path);
    const double seconds = timer.nsecsElapsed() / 1e9;
    longest = std::max(longest, clock.nsecsElapsed() - last);
    tick.stop();
    std::printf("%-34s %8.2f s %7.0f KB   events waited at most %.1f ms, peak +%ld KB\n",
                what.c_str(), seconds, QFileInfo(path).size() / 1024.0, longest / 1e6,
                PeakKb() - before);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A port that opens: a pseudo-terminal nobody writes to.
    lumetra::TPseudoTerminal pty(true);
    const std::string settings = "[Interface]\nPort=" + pty.FarEnd() + "\n";
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumetra-export-bench-" + std::to_string(getpid()));

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%-34s %10s %10s %8s %10s\n", "", "time", "size", "pages", "per page");
    const int most = argc > 1 ? std::atoi(argv[1]) : 100000;
    for (const int lines : {10000, most}) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "lumetra-printer.ini") << settings;
        lumetra::TPrinterForm form(dir / "lumetra-printer.ini");
        for (int done = 0; done < lines; done += 5000) {
            if (done > 0)
                form.PrinterPaperDblClick();
            for (const auto b : Listing(std::min(5000, lines - done), done))
                form.ProcessByte(b);
        }
        TimedSave(form, lumetra::TSaveKind::HistoryText,
                  QString::fromStdString((dir / "history.txt").string()),
                  std::to_string(lines) + " lines, history text");
        TimedSave(form, lumetra::TSaveKind::HistoryRaw,
                  QString::fromStdString((dir / "history.bin").string()),
                  std::to_string(lines) + " lines, history raw");
        const QString pdf = QString::fromStdString((dir / "history.pdf").string());
        QElapsedTimer timer;
        timer.start();
        form.Export().Save(lumetra::TSaveKind::HistoryPdf, pdf);
        const double seconds = timer.nsecsElapsed() / 1e9;
        const double kb = QFileInfo(pdf).size() / 1024.0;
        const int pages = Pages(pdf);
        std::printf("%-34s %8.2f s %7.0f KB %8d %7.1f KB\n",
                    (std::to_string(lines) + " lines, history PDF").c_str(), seconds, kb, pages,
                    pages > 0 ? kb / pages : 0.0);
    }

    // Copy of a 10,000-line sheet: the median of 7.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "lumetra-printer.ini") << settings;
    {
        lumetra::TPrinterForm form(dir / "lumetra-printer.ini");
        for (const auto b : Listing(10000))
            form.ProcessByte(b);
        std::vector<double> ms;
        int copied = 0;
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer timer;
            timer.start();
            copied = form.Export().CopySheet();
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        QElapsedTimer part;
        part.start();
        const QImage image = form.Export().SheetImage();
        const double imageMs = part.nsecsElapsed() / 1e6;
        part.restart();
        const std::string text = form.Export().SheetText();
        const double textMs = part.nsecsElapsed() / 1e6;
        std::printf("%-34s %7.1f ms picture (%d rows), %.1f ms text\n", "  of which", imageMs,
                    image.height(), textMs);
        std::printf("%-34s %7.1f ms   (%d lines; fastest %.1f ms, slowest %.1f ms)\n",
                    "copy of a 10,000-line sheet", ms[3], copied, ms.front(), ms.back());
    }
    std::filesystem::remove_all(dir);
    return 0;
}
