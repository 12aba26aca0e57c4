// Looks for an image, pixel for pixel, inside a window on the X display: the
// check that the real window shows exactly what the renderer draws. Grabs the
// window (by its X id) until the image appears or the time is up, and saves the
// last grab. Exit status 0 when found.
// Usage: paper_on_screen WINDOW-ID REFERENCE.png SCREENSHOT.png [SECONDS]
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <cstdlib>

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

} // namespace

int main(int argc, char** argv) {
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
