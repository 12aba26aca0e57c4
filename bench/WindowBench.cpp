// End to end with the window in the loop: a writer floods a pseudo-terminal with
// a listing; the bytes go through the reader thread, the hand-over, ProcessByte
// and onto the paper of a real TPrinterForm (offscreen unless QT_QPA_PLATFORM says
// otherwise), repainting as it goes. Runs with the history's journal off
// ("[History] Limit=0") and on, alternately, in the same run.
// Usage: window_bench [MEGABYTES]   (default 2)
#include "BenchListing.h"

#include "app/window/PrinterUnit.h"
#include "pty/PseudoTerminal.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t total = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2) * 1024 * 1024;

    lumetra::TPseudoTerminal pty(true);
    const int master = pty.Master();
    const std::string slave = pty.FarEnd();
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumetra-window-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    const std::vector<std::uint8_t> stream = BenchListing(total);

    auto run = [&](int limit) {
        std::ofstream(dir / "lumetra-printer.ini")
            << "[Interface]\nPort=" << slave << "\nBaud=921600\n[History]\nLimit=" << limit << "\n";
        lumetra::TPrinterForm form(dir / "lumetra-printer.ini");
        form.show();
        QElapsedTimer timer;
        timer.start();
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < stream.size()) {
                const ssize_t n = ::write(master, stream.data() + done,
                                          std::min<std::size_t>(4096, stream.size() - done));
                if (n > 0)
                    done += static_cast<std::size_t>(n);
            }
        });
        while (form.BytesProcessed() < total)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
        writer.join();
        form.close();
        return static_cast<double>(total) / seconds;
    };
    double off = 0, on = 0;
    for (int round = 0; round < 3; ++round) {
        off = std::max(off, run(0));
        on = std::max(on, run(64));
    }
    std::printf("pty -> reader -> ProcessByte -> window  %10.0f bytes/s  (goal >= 92160)\n", off);
    std::printf("the same with the journal on            %10.0f bytes/s  (%.2f of off, goal >= "
                "0.9; best of 3 each)\n",
                on, on / off);
    std::filesystem::remove_all(dir);
    return 0;
}
