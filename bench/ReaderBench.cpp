// Reader benchmarks, on real pseudo-terminals:
//   throughput  a writer floods the pty; bytes/s delivered through the reader, the
//               one-byte hand-over and a consumer on a Qt event loop, checked for
//               loss and order, against the bare reader loop (count + one-byte read,
//               no hand-over) measured in the same run;
//   idle        CPU seconds over wall seconds of the reader with no port open and
//               with an open port that receives nothing.
// Usage: reader_bench [MEGABYTES]   (default 4)
#include "journal/Journal.h"
#include "pty/PseudoTerminal.h"
#include "serial/ReaderThread.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lumetra;
using TClock = std::chrono::steady_clock;

namespace {

// Byte `i` of the test stream, computable from its position alone, so a consumer can check it
// without a copy. The shift changes each block of 256: position 0 gives 0, position 256 gives
// (33536 + 1) & 0xFF = 1. Without it the stream would repeat every 256 bytes and hide a lost block
// of that size; with it the period is 65536. Neighbouring bytes always differ.
std::uint8_t Pattern(std::size_t i) {
    return static_cast<std::uint8_t>((i * 131u + (i >> 8)) & 0xFF);
}

// The thread holds only the descriptor's number, so the caller must keep the pty open until it has
// joined the thread.
std::thread Flood(int fd, std::size_t total) {
    return std::thread([fd, total] {
        std::vector<std::uint8_t> data(total);
        for (std::size_t i = 0; i < total; ++i)
            data[i] = Pattern(i);
        std::size_t done = 0;
        // `done` moves by what `write` accepted, so a short write continues at the next byte and a
        // failed one is tried again from the same offset.
        while (done < total) {
            const ssize_t n =
                ::write(fd, data.data() + done, std::min<std::size_t>(4096, total - done));
            if (n > 0)
                done += static_cast<std::size_t>(n);
        }
    });
}

double BareLoop(std::size_t total) {
    TPseudoTerminal pty(true);
    const TPortHandle h = PortOpen(pty.FarEnd());
    PortSetLine(h, 921600);
    std::thread writer = Flood(pty.Master(), total);
    const auto start = TClock::now();
    std::size_t got = 0, bad = 0;
    while (got < total) {
        std::uint32_t count = 0, n = 0;
        std::uint8_t b = 0;
        // The order matters: the read is tried only when bytes are queued, and a byte counts only
        // if the read reports exactly one.
        if (PortQueuedBytes(h, count) && count > 0 && PortReadBytes(h, &b, 1, n) && n == 1) {
            // Compared by count of bytes received, so after one lost byte every later one
            // mismatches too.
            bad += b != Pattern(got);
            ++got;
        } else {
            PortIdleSleep();
        }
    }
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    writer.join();
    PortClose(h);
    // Printed only; mismatches here don't reach the exit code.
    if (bad)
        std::printf("bare loop: %zu bytes out of order\n", bad);
    return static_cast<double>(total) / seconds;
}

// With `journal`, the consumer also records every byte in it, as the window does.
double EndToEnd(int argc, char** argv, std::size_t total, std::size_t& errors,
                TJournal* journal = nullptr) {
    QCoreApplication app(argc, argv);
    TPseudoTerminal pty(true);
    TSerialPort port;
    port.PortName = pty.FarEnd();
    port.FBaud = 921600;
    port.OpenPort();
    std::atomic<bool> terminated{false};
    std::size_t got = 0;
    // Reset on each call, so a caller that adds up several runs must do so after each one.
    errors = 0;
    QObject receiver;
    // The notify callback needs the reader before it is constructed. The pointer is read only
    // inside the queued call, which runs in `app.exec()`, after it has been set.
    XInterface* readerRef = nullptr;
    XInterface reader(
        port, terminated,
        [&](std::uint8_t b) {
            // Inside the timed path, so the journal's cost shows in the returned rate.
            if (journal)
                journal->AppendByte(b);
            errors += b != Pattern(got);
            if (++got == total)
                app.quit();
        },
        [&] {
            // Queued to `receiver`, which lives in this thread, so `ServeHandOver` runs from the
            // event loop here and not in the thread that notifies.
            QMetaObject::invokeMethod(
                &receiver, [&] { readerRef->ServeHandOver(); }, Qt::QueuedConnection);
        });
    readerRef = &reader;
    std::thread writer = Flood(pty.Master(), total);
    const auto start = TClock::now();
    app.exec();
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    // Set before `WaitFor`, and both come before the locals that the callbacks refer to go away.
    terminated = true;
    reader.WaitFor();
    writer.join();
    errors += total - got;
    return static_cast<double>(total) / seconds;
}

// Counts all threads of the process, so the reader's thread is included; only differences between
// two calls are used.
double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Share of one core as a fraction: 0.03 CPU seconds over 3 s give 0.01, which `main` prints as 1
// %. This thread sleeps through the window and adds next to nothing.
double IdleShare(const std::string& portName) {
    TSerialPort port;
    port.PortName = portName;
    port.OpenPort();
    std::atomic<bool> terminated{false};
    XInterface reader(
        port, terminated, [](std::uint8_t) {}, [] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // settle
    const double cpu0 = CpuSeconds();
    const auto wall0 = TClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(TClock::now() - wall0).count();
    terminated = true;
    reader.WaitFor();
    return cpu / wall;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4;
    const std::size_t total = megabytes * 1024 * 1024;
    std::size_t errors = 0;
    const double bare = BareLoop(total);
    const double full = EndToEnd(argc, argv, total, errors);
    std::printf("bare reader loop      %10.0f bytes/s\n", bare);
    std::printf("reader + hand-over    %10.0f bytes/s  (%.2f of bare, goal >= 92160 bytes/s)\n",
                full, full / bare);
    std::printf("lost or out of order  %10zu bytes\n", errors);
    {
        // The same with the history's journal on, in a folder of the working directory.
        TJournalOptions options;
        options.Folder = std::filesystem::current_path() / "reader-bench.journal";
        // Leftovers of an interrupted run would otherwise be in the journal at the start.
        std::filesystem::remove_all(options.Folder);
        std::string why;
        auto journal = TJournal::Open(options, why);
        double on = 0, off = full;
        // Runs with and without the journal alternate, so a slow change in the machine's load
        // touches both. With no journal opened the loop is skipped and `on` stays 0.
        for (int round = 0; round < 3 && journal; ++round) {
            std::size_t lost = 0;
            on = std::max(on, EndToEnd(argc, argv, total, lost, journal.get()));
            errors += lost;
            off = std::max(off, EndToEnd(argc, argv, total, lost));
            errors += lost;
        }
        // Let go of the journal before its folder is deleted.
        journal.reset();
        std::filesystem::remove_all(options.Folder);
        std::printf("... with the journal  %10.0f bytes/s  (%.2f of without, best of 3 each; goal "
                    ">= 0.9)\n",
                    on, on / off);
    }
    TPseudoTerminal quiet(true);
    std::printf("idle, no port open    %9.2f %% of one core (goal <= 1 %%)\n",
                100 * IdleShare("/dev/lumetra-no-such-port"));
    std::printf("idle, port open       %9.2f %% of one core\n", 100 * IdleShare(quiet.FarEnd()));
    // Only lost or misplaced bytes of the end-to-end runs decide the exit code; missed speed or
    // idle goals don't.
    return errors == 0 ? 0 : 1;
}
