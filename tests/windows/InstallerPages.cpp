// Grabs a page of the installer from the X display (by the window's X id) once it
// has stopped changing, saves it, and compares it with a reference grab of the
// same page. Not pixel for pixel: fonts and their hinting may differ from one
// machine to another. What must agree is what makes the page what it is:
//  - the size, within 10 % each way;
//  - the layout in colour, on a coarse grid of 8 x 6 cells over the page (scaled
//    to the reference's size): each cell's mean colour within 24 of the
//    reference's in every channel. The welcome and finish pages' picture on the
//    left, the header band of the inner pages, the light list of the progress
//    page (not the old green on black), the buttons' row: each fills whole cells,
//    while a line of text moves a cell's mean by a few steps only.
// With LUMETRA_UPDATE_REFERENCES=1 the grab becomes the reference instead.
// Exit status 0 when the page matches, 1 when not (the cells that differ are
// listed), 2 on a wrong command line or a grab that never came.
// Usage: installer_pages WINDOW-ID REFERENCE.png GRAB.png
//        installer_pages --compare GRAB.png REFERENCE.png   (an earlier grab)
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

constexpr int kColumns = 8, kRows = 6;
constexpr int kTolerance = 24;
constexpr double kSizeTolerance = 0.10;

using TMeans = std::array<std::array<std::array<double, 3>, kColumns>, kRows>;

TMeans CellMeans(const QImage& image) {
    TMeans means{};
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const int x0 = image.width() * column / kColumns,
                      x1 = image.width() * (column + 1) / kColumns;
            const int y0 = image.height() * row / kRows, y1 = image.height() * (row + 1) / kRows;
            double sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const QRgb p = image.pixel(x, y);
                    sum[0] += qRed(p);
                    sum[1] += qGreen(p);
                    sum[2] += qBlue(p);
                }
            const double n = std::max(1, (x1 - x0) * (y1 - y0));
            for (int c = 0; c < 3; ++c)
                means[row][column][c] = sum[c] / n;
        }
    return means;
}

// A grab of the window once two grabs a quarter of a second apart are the same.
QImage SteadyGrab(WId window) {
    QElapsedTimer timer;
    timer.start();
    QImage last;
    while (timer.elapsed() < 20000) {
        const QImage grab =
            QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
                QImage::Format_RGB32);
        if (!grab.isNull() && grab == last)
            return grab;
        last = grab;
        QThread::msleep(250);
    }
    return last;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: installer_pages WINDOW-ID REFERENCE.png GRAB.png\n");
        return 2;
    }
    const bool compareOnly = std::string(argv[1]) == "--compare";
    if (compareOnly)
        std::swap(argv[2], argv[3]);
    qputenv("QT_QPA_PLATFORM", compareOnly ? "offscreen" : "xcb");
    QGuiApplication app(argc, argv);
    const QString reference = QString::fromLocal8Bit(argv[2]);
    QImage grab;
    if (compareOnly) {
        grab = QImage(QString::fromLocal8Bit(argv[3])).convertToFormat(QImage::Format_RGB32);
    } else {
        grab = SteadyGrab(std::strtoull(argv[1], nullptr, 0));
        if (!grab.isNull() && !grab.save(QString::fromLocal8Bit(argv[3])))
            grab = QImage();
    }
    if (grab.isNull()) {
        std::fprintf(stderr, "installer_pages: no grab of window %s\n", argv[1]);
        return 2;
    }
    if (!compareOnly && qEnvironmentVariableIntValue("LUMETRA_UPDATE_REFERENCES") == 1) {
        QFile::remove(reference);
        const bool saved = grab.save(reference);
        std::printf("installer_pages: %s is the new reference\n", argv[2]);
        return saved ? 0 : 2;
    }
    const QImage want = QImage(reference).convertToFormat(QImage::Format_RGB32);
    if (want.isNull()) {
        std::fprintf(stderr, "installer_pages: cannot read the reference %s\n", argv[2]);
        return 2;
    }
    const auto near = [](int a, int b) { return std::abs(a - b) <= b * kSizeTolerance; };
    if (!near(grab.width(), want.width()) || !near(grab.height(), want.height())) {
        std::fprintf(stderr, "installer_pages: the page is %dx%d, the reference %dx%d (%s)\n",
                     grab.width(), grab.height(), want.width(), want.height(), argv[2]);
        return 1;
    }
    const TMeans got =
        CellMeans(grab.scaled(want.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const TMeans wanted = CellMeans(want);
    std::string differ;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            double worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(got[row][column][c] - wanted[row][column][c]));
            if (worst > kTolerance)
                differ += " (" + std::to_string(column) + "," + std::to_string(row) + ") by " +
                          std::to_string(static_cast<int>(worst));
        }
    if (!differ.empty()) {
        std::fprintf(stderr, "installer_pages: %s differs from %s in the cells (column, row)%s\n",
                     argv[3], argv[2], differ.c_str());
        return 1;
    }
    std::printf("installer_pages: %s (%dx%d) matches %s\n", argv[3], grab.width(), grab.height(),
                argv[2]);
    return 0;
}
