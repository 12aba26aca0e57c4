// Looks for an image, pixel for pixel, inside a window on the X display: the
// check that the real window shows exactly what the renderer draws. Grabs the
// window (by its X id) until the image appears or the time is up, and saves the
// last grab. Exit status 0 when found.
// Usage: paper_on_screen WINDOW-ID REFERENCE.png SCREENSHOT.png [SECONDS]
//
// With --even-dots it checks the paper instead, on a screen that scales: grabs
// until the window shows at least COUNT dots and every run of black pixels that
// white bounds (a dot on the paper), across and down, is DOT pixels long, each
// starting on the paper's grid of dots DOT and gaps GAP pixels apart (a cell of 5
// dots and 7 gap pixels, a dot row below each gap row), and the paper is as
// large as those make it: 20 cells across, 176 dot rows and 177 gap rows down.
// Usage: paper_on_screen --even-dots WINDOW-ID DOT GAP COUNT SCREENSHOT.png [SECONDS]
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
// each with its count; and where the runs start across (x) and down (y).
struct TDotRuns {
    std::map<int, int> Lengths;
    std::map<int, int> StartsAcross, StartsDown;
};

TDotRuns DotRuns(const QImage& image) {
    TDotRuns runs;
    const auto scan = [&](int lines, int length, auto at, std::map<int, int>& starts) {
        for (int line = 0; line < lines; ++line)
            for (int i = 1; i < length; ++i) {
                if (!Black(at(line, i)) || !White(at(line, i - 1)))
                    continue;
                int end = i;
                while (end < length && Black(at(line, end)))
                    ++end;
                if (end < length && White(at(line, end))) {
                    ++runs.Lengths[end - i];
                    ++starts[i];
                }
                i = end;
            }
    };
    scan(
        image.height(), image.width(), [&](int y, int x) { return image.pixel(x, y); },
        runs.StartsAcross);
    scan(
        image.width(), image.height(), [&](int x, int y) { return image.pixel(x, y); },
        runs.StartsDown);
    return runs;
}

// The paper in a grab of the window: the widest run of white in the rows from a
// quarter to three quarters of the window's height, as high as the white of the
// gap between its first two character cells (`cellGap` pixels from its left
// edge), which no dot ever covers. Only the paper's dots are measured, not the
// black text on white elsewhere (the port list). A null rectangle when there is
// no such strip.
QRect FindPaper(const QImage& grab, int cellGap) {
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
    const int column = bestLeft + cellGap;
    int top = row, bottom = row;
    while (top > 0 && White(grab.pixel(column, top - 1)))
        --top;
    while (bottom + 1 < grab.height() && White(grab.pixel(column, bottom + 1)))
        ++bottom;
    return QRect(bestLeft, top, bestWidth, bottom - top + 1);
}

int EvenDots(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: paper_on_screen --even-dots WINDOW-ID DOT GAP COUNT "
                             "SCREENSHOT.png [SECONDS]\n");
        return 2;
    }
    const WId window = std::strtoull(argv[2], nullptr, 0);
    const int dot = std::atoi(argv[3]);
    const int gap = std::atoi(argv[4]);
    const int count = std::atoi(argv[5]);
    const int seconds = argc > 7 ? std::atoi(argv[7]) : 60;
    const int pitch = dot + gap, cell = 5 * dot + 7 * gap;
    const QSize wanted(20 * cell, 176 * dot + 177 * gap);
    QElapsedTimer timer;
    timer.start();
    QImage grab;
    QRect paper;
    TDotRuns runs;
    while (true) {
        grab = QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
            QImage::Format_RGB32);
        // The first pixel of the cell's last two gap columns.
        paper = FindPaper(grab, 5 * dot + 5 * gap);
        runs = paper.isNull() ? TDotRuns() : DotRuns(grab.copy(paper));
        int total = 0;
        for (const auto& run : runs.Lengths)
            total += run.second;
        if (total >= count)
            break;
        if (timer.elapsed() > seconds * 1000)
            break;
        QThread::msleep(250);
    }
    grab.save(QString::fromLocal8Bit(argv[6]));
    std::ostringstream text;
    for (const auto& [size, n] : runs.Lengths)
        text << ' ' << n << " of " << size;
    bool even = runs.Lengths.size() == 1 && runs.Lengths.begin()->first == dot &&
                runs.Lengths.begin()->second >= count;
    if (!even)
        text << " (wanted only runs of " << dot << ", at least " << count << ")";
    if (paper.size() != wanted) {
        text << "; the paper is " << paper.width() << "x" << paper.height() << ", not "
             << wanted.width() << "x" << wanted.height();
        even = false;
    }
    for (const auto& [x, n] : runs.StartsAcross)
        if (x % cell % pitch != 0 || x % cell / pitch >= 5) {
            text << "; a dot starts at x " << x << " of the paper, off the grid";
            even = false;
            break;
        }
    for (const auto& [y, n] : runs.StartsDown)
        if ((y - gap) % pitch != 0) {
            text << "; a dot starts at y " << y << " of the paper, off the grid";
            even = false;
            break;
        }
    std::fprintf(
        even ? stdout : stderr,
        "paper_on_screen: a %dx%d paper at (%d, %d) in the %dx%d window, runs of black:%s\n",
        paper.width(), paper.height(), paper.x(), paper.y(), grab.width(), grab.height(),
        runs.Lengths.empty() ? " none" : text.str().c_str());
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
