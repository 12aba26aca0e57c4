// The memory of a PDF of a line that never ends: a stream whose lines end in a
// carriage return only (line height, 4 to 20 characters, carriage return, the
// window benchmarks' listing with its line feeds made carriage returns) is one
// line that runs on far right of the paper. Each measure is the peak resident size
// of a process of its own, against the same process on a short listing that
// ends its lines:
//   - lumetra-render --pdf of the stream (the Print button's pages: the mirror on
//     Qt's PDF printer);
//   - lumetra-render --journal --pdf of a journal holding it (the history's pages,
//     as the window's "PDF of the Whole History" prints them);
//   - the real window (offscreen, history on) fed the stream with Print down onto
//     a PDF, and once more with Print up and then the whole history saved as PDF
//     through its save; the window's peak when fed alone is given beside them.
// The stream is written once to ./line-memory-<MiB>.bin (the working folder, the
// build tree when run from there) and reused; the journals go to a temporary folder.
// Goal: every peak under 64 MB for 16 MiB.
// Usage: line_memory_bench [MEBIBYTES]   (default: 16)
#include "BenchListing.h"
#include "app/export/PaperExport.h"
#include "app/window/PrinterUnit.h"
#include "pty/PseudoTerminal.h"
#include "support/QtPdfDocument.h"

#include <QApplication>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Hands the bytes of `name` to `take` one by one, read in blocks: the stream is
// never held whole.
template <typename Take> void ForEachByte(const fs::path& name, Take take) {
    std::ifstream in(name, std::ios::binary);
    std::vector<char> block(64 * 1024);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            take(static_cast<std::uint8_t>(block[static_cast<std::size_t>(i)]));
}

void WriteFile(const fs::path& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The peak resident size of this process so far, in MB (10^6 bytes).
double PeakMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) * 1024 / 1e6;
    return -1;
}

// Runs `argv` with its standard output and error to /dev/null (unless `quiet` is
// false) and returns its peak resident size in MB; exits when it fails.
double Run(const std::vector<std::string>& argv, bool quiet = true) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed (status %d)\n", argv[0].c_str(), argv[1].c_str(),
                     status);
        std::exit(1);
    }
    return static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
}

// In a process of its own: the real window, history on, in `folder`, fed
// `stream`; with `print` with Print down onto a PDF, otherwise followed by the
// whole history saved as PDF. Prints the peak after feeding and at the end, so
// that the parent reads them from the first line of its output.
int WindowChild(int argc, char** argv, const fs::path& stream, const fs::path& folder, bool print) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lumetra::TPseudoTerminal pty(true); // a port that opens and stays quiet
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "lumetra-printer.ini") << "[Interface]\nPort=" << pty.FarEnd() << "\n";
    double fed = 0;
    {
        lumetra::TPrinterForm form(folder / "lumetra-printer.ini");
        if (print) {
            lumetra::test::TQtPdfDocument pdf(
                QString::fromStdString((folder / "print.pdf").string()), 600, "bench");
            form.Core().PrintDown(pdf.Device());
            ForEachByte(stream, [&](std::uint8_t b) { form.ProcessByte(b); });
            fed = PeakMb();
            if (!form.Core().PrintUp())
                return 1;
        } else {
            ForEachByte(stream, [&](std::uint8_t b) { form.ProcessByte(b); });
            fed = PeakMb();
            if (!form.Export().Save(lumetra::TSaveKind::HistoryPdf,
                                    QString::fromStdString((folder / "history.pdf").string())))
                return 1;
        }
        std::printf("%.1f %.1f\n", fed, PeakMb());
    }
    return 0;
}

struct TWindowPeaks {
    double Fed = 0, Done = 0;
};

// Runs WindowChild in a process of its own (this program again).
TWindowPeaks Window(const fs::path& stream, const fs::path& folder, bool print) {
    int out[2];
    if (pipe(out) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl("/proc/self/exe", "line_memory_bench", "--window", stream.c_str(), folder.c_str(),
              print ? "print" : "history", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    TWindowPeaks peaks;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lf %lf", &peaks.Fed, &peaks.Done) != 2) {
        std::fprintf(stderr, "the window (%s) failed (status %d)\n", print ? "print" : "history",
                     status);
        std::exit(1);
    }
    return peaks;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--window") == 0)
        return WindowChild(1, argv, argv[2], argv[3], std::strcmp(argv[4], "print") == 0);
    const int mib = std::max(1, argc > 1 ? std::atoi(argv[1]) : 16);
    const std::size_t total = static_cast<std::size_t>(mib) << 20;
    const fs::path stream = fs::absolute("line-memory-" + std::to_string(mib) + ".bin");
    const fs::path listing = fs::absolute("line-memory-listing.bin");
    if (!fs::exists(stream)) {
        std::vector<std::uint8_t> bytes = BenchListing(total);
        std::replace(bytes.begin(), bytes.end(), std::uint8_t{10}, std::uint8_t{13});
        WriteFile(stream, bytes);
    }
    if (!fs::exists(listing))
        WriteFile(listing, BenchListing(4096)); // 300 lines, five pages
    const fs::path work =
        fs::temp_directory_path() / ("lumetra-line-memory-" + std::to_string(getpid()));
    fs::create_directories(work);
    const std::string tool = LUMETRA_RENDER_EXE, pdf = (work / "out.pdf").string(),
                      png = (work / "out.png").string();

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%d MiB with carriage returns only (%s), peak resident size, MB\n", mib,
                stream.c_str());
    std::printf("%-46s %10s %10s\n", "", "one line", "listing");
    const double renderLine = Run({tool, "--pdf", pdf, stream.string(), png});
    const double renderListing = Run({tool, "--pdf", pdf, listing.string(), png});
    std::printf("%-46s %10.1f %10.1f\n", "lumetra-render --pdf", renderLine, renderListing);

    const TWindowPeaks printLine = Window(stream, work / "print-line", true);
    const TWindowPeaks printListing = Window(listing, work / "print-listing", true);
    const TWindowPeaks historyLine = Window(stream, work / "history-line", false);
    const TWindowPeaks historyListing = Window(listing, work / "history-listing", false);
    // The journals those windows wrote, read back by the tool.
    const auto journal = [&](const char* name) {
        return (work / name / "lumetra-printer.journal").string();
    };
    const double historyToolLine =
        Run({tool, "--journal", journal("history-line"), "--pdf", pdf, png});
    const double historyToolListing =
        Run({tool, "--journal", journal("history-listing"), "--pdf", pdf, png});
    std::printf("%-46s %10.1f %10.1f\n", "lumetra-render --journal --pdf", historyToolLine,
                historyToolListing);
    std::printf("%-46s %10.1f %10.1f\n", "window, Print down, fed (before Print up)", printLine.Fed,
                printListing.Fed);
    std::printf("%-46s %10.1f %10.1f\n", "window, Print down, after Print up", printLine.Done,
                printListing.Done);
    std::printf("%-46s %10.1f %10.1f\n", "window, fed (Print up)", historyLine.Fed,
                historyListing.Fed);
    std::printf("%-46s %10.1f %10.1f\n", "window, then the history PDF saved", historyLine.Done,
                historyListing.Done);
    fs::remove_all(work);
    std::printf("goal: every peak of the one line < 64 MB\n");
    return 0;
}
