// Looks for an image, pixel for pixel, inside a window on the X display: the
// check that the real window shows exactly what the renderer draws. Grabs the
// window (by its X id) until the image appears or the time is up, and saves the
// last grab. Exit status 0 when found.
// Usage: paper_on_screen WINDOW-ID REFERENCE.png SCREENSHOT.png [SECONDS]
//
// With --even-dots it checks the dots instead, on a screen that scales: grabs
// until the window shows at least COUNT dots and every run of black pixels that
// white bounds (a dot on the paper), across and down, is LENGTH pixels long.
// Usage: paper_on_screen --even-dots WINDOW-ID LENGTH COUNT SCREENSHOT.png [SECONDS]
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

// The top-left corner of `part` inside `whole`, or (-1, -1).
QPoint Find(const QImage& whole, const QImage& part) {
    for (int y = 0; y + part.height() <= whole.height(); ++y)
        for (int x = 0; x + part.width() <= whole.width(); ++x) {
            bool same = true;
            for (int row = 0; same && row < part.height(); ++row) {
                const auto* a = reinterpret_cast<const QRgb*>(whole.constScanLine(y + row)) + x;
                const auto* b = reinterpret_cast<const QRgb*>(part.constScanLine(row));
                for (int col = 0; col < part.width(); ++col)
                    if ((a[col] & 0xFFFFFF) != (b[col] & 0xFFFFFF)) {
                        same = false;
                        break;
                    }
            }
            if (same)
                return {x, y};
        }
    return {-1, -1};
}

bool Black(QRgb p) {
    return (p & 0xFFFFFF) == 0;
}
bool White(QRgb p) {
    return (p & 0xFFFFFF) == 0xFFFFFF;
}

// The lengths of the runs of black that white bounds, along rows and columns,
// each with its count.
std::map<int, int> DotRuns(const QImage& image) {
    std::map<int, int> runs;
    const auto scan = [&](int lines, int length, auto at) {
        for (int line = 0; line < lines; ++line)
            for (int i = 1; i < length; ++i) {
                if (!Black(at(line, i)) || !White(at(line, i - 1)))
                    continue;
                int end = i;
                while (end < length && Black(at(line, end)))
                    ++end;
                if (end < length && White(at(line, end)))
                    ++runs[end - i];
                i = end;
            }
    };
    scan(image.height(), image.width(), [&](int y, int x) { return image.pixel(x, y); });
    scan(image.width(), image.height(), [&](int x, int y) { return image.pixel(x, y); });
    return runs;
}

// The paper in a grab of the window: the widest run of white in the rows from a
// quarter to three quarters of the window's height, as high as the white of the
// gap between its first two character cells, which no dot ever covers. Only the
// paper's dots are measured, not the black text on white elsewhere (the port
// list). A null rectangle when there is no such strip.
QRect FindPaper(const QImage& grab, int pixelsPerPaperPixel) {
    int bestLeft = 0, bestWidth = 0, row = 0;
    for (int y = grab.height() / 4; y < grab.height() * 3 / 4; y += 8)
        for (int x = 0; x < grab.width();) {
            if (!White(grab.pixel(x, y))) {
                ++x;
                continue;
            }
            int end = x;
            while (end < grab.width() && White(grab.pixel(end, y)))
                ++end;
            if (end - x > bestWidth) {
                bestLeft = x;
                bestWidth = end - x;
                row = y;
            }
            x = end;
        }
    if (bestWidth < 200)
        return {};
    const int column = bestLeft + 15 * pixelsPerPaperPixel;
    int top = row, bottom = row;
    while (top > 0 && White(grab.pixel(column, top - 1)))
        --top;
    while (bottom + 1 < grab.height() && White(grab.pixel(column, bottom + 1)))
        ++bottom;
    return QRect(bestLeft, top, bestWidth, bottom - top + 1);
}

int EvenDots(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: paper_on_screen --even-dots WINDOW-ID LENGTH COUNT "
                             "SCREENSHOT.png [SECONDS]\n");
        return 2;
    }
    const WId window = std::strtoull(argv[2], nullptr, 0);
    const int length = std::atoi(argv[3]);
    const int count = std::atoi(argv[4]);
    const int seconds = argc > 6 ? std::atoi(argv[6]) : 60;
    QElapsedTimer timer;
    timer.start();
    QImage grab;
    std::map<int, int> runs;
    while (true) {
        grab = QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
            QImage::Format_RGB32);
        const QRect paper = FindPaper(grab, std::max(1, length / 2));
        runs = paper.isNull() ? std::map<int, int>() : DotRuns(grab.copy(paper));
        int total = 0;
        for (const auto& run : runs)
            total += run.second;
        if (total >= count)
            break;
        if (timer.elapsed() > seconds * 1000)
            break;
        QThread::msleep(250);
    }
    grab.save(QString::fromLocal8Bit(argv[5]));
    std::ostringstream text;
    for (const auto& [size, n] : runs)
        text << ' ' << n << " of " << size;
    const bool even =
        runs.size() == 1 && runs.begin()->first == length && runs.begin()->second >= count;
    if (!even)
        text << " (wanted only runs of " << length << ", at least " << count << ")";
    std::fprintf(even ? stdout : stderr, "paper_on_screen: runs of black in the %dx%d window:%s\n",
                 grab.width(), grab.height(), runs.empty() ? " none" : text.str().c_str());
    return even ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--even-dots") {
        qputenv("QT_QPA_PLATFORM", "xcb");
        QGuiApplication app(argc, argv);
        return EvenDots(argc, argv);
    }
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: paper_on_screen WINDOW-ID REFERENCE.png SCREENSHOT.png [SECONDS]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const WId window = std::strtoull(argv[1], nullptr, 0);
    const QImage reference =
        QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    if (reference.isNull()) {
        std::fprintf(stderr, "paper_on_screen: cannot read %s\n", argv[2]);
        return 2;
    }
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 60;
    QElapsedTimer timer;
    timer.start();
    QImage grab;
    while (true) {
        grab = QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
            QImage::Format_RGB32);
        const QPoint at = Find(grab, reference);
        if (at.x() >= 0) {
            grab.save(QString::fromLocal8Bit(argv[3]));
            std::printf("paper_on_screen: the %dx%d image is in the %dx%d window at (%d, %d)\n",
                        reference.width(), reference.height(), grab.width(), grab.height(), at.x(),
                        at.y());
            return 0;
        }
        if (timer.elapsed() > seconds * 1000)
            break;
        QThread::msleep(250);
    }
    grab.save(QString::fromLocal8Bit(argv[3]));
    std::fprintf(stderr,
                 "paper_on_screen: the %dx%d image is not in the %dx%d window (saved in %s)\n",
                 reference.width(), reference.height(), grab.width(), grab.height(), argv[3]);
    return 1;
}
