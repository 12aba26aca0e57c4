// The yardstick for startup_bench: the smallest Qt Widgets program that shows a
// window with a line of text. Usage: minimal_window REPORT_FD
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Hello"));
    window.resize(342, 582);
    window.show();
    const int fd = argc > 1 ? std::atoi(argv[1]) : 1;
    QTimer::singleShot(0, [&] {
        std::ifstream status("/proc/self/status");
        std::string key, line = "0\n";
        while (status >> key) {
            if (key == "VmRSS:") {
                long kb = 0;
                status >> kb;
                line = std::to_string(kb) + "\n";
                break;
            }
            status.ignore(1 << 16, '\n');
        }
        [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
        app.quit();
    });
    return app.exec();
}
