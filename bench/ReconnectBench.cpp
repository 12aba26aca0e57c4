// Reconnect benchmarks, on real pseudo-terminals behind a symlink (as a
// /dev/serial/by-id name is): unplug = close the pty and remove the link,
// replug = a new pty and the link pointed at it.
//   replug      time from the replug until the first byte written after it has
//               been handed to the consumer on the "UI" thread (goal <= 1 s); the
//               byte is written at the moment of the replug, before the port is back;
//   waiting     CPU seconds over wall seconds while the device is away (goal <= 1 %).
// Usage: reconnect_bench [ROUNDS]   (default 10)
#include "pty/PseudoTerminal.h"
#include "serial/ReaderThread.h"
#include "serial/SerialPort.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <stdlib.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lumetra;
using TClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void PointAt(const fs::path& link, const std::string& target) {
    const fs::path fresh = link.string() + ".new";
    fs::remove(fresh);
    fs::create_symlink(target, fresh);
    fs::rename(fresh, link);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const fs::path dir =
        fs::temp_directory_path() / ("lumetra-reconnect-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path link = dir / "usb-Bench_Adapter-if00-port0";

    auto pty = std::make_unique<TPseudoTerminal>(true);
    PointAt(link, pty->FarEnd());
    TSerialPort port;
    port.OpenPort({.Name = link.string()});
    std::atomic<bool> terminated{false};
    std::atomic<std::uint64_t> delivered{0};
    std::atomic<bool> wake{false};
    XInterface reader(
        port, terminated, [&](std::uint8_t) { ++delivered; }, [&] { wake = true; });
    // The "UI thread": serves hand-overs until `done` holds.
    auto pumpUntil = [&](auto done) {
        while (!done()) {
            if (wake.exchange(false))
                reader.ServeHandOver();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };

    std::mt19937 random(7);
    std::vector<double> replug;
    double waitCpu = 0, waitWall = 0;
    for (int round = 0; round < rounds; ++round) {
        pty.reset(); // unplugged
        fs::remove(link);
        pumpUntil([&] { return port.Status().State == TPortState::Waiting; });
        // Away for a while, at a random point of the retry cycle.
        const auto away = std::chrono::milliseconds(700 + random() % 500);
        const double cpu0 = CpuSeconds();
        const auto wall0 = TClock::now();
        std::this_thread::sleep_for(away);
        waitCpu += CpuSeconds() - cpu0;
        waitWall += std::chrono::duration<double>(TClock::now() - wall0).count();

        pty = std::make_unique<TPseudoTerminal>(true);
        const std::uint64_t before = delivered;
        const auto plugged = TClock::now();
        PointAt(link, pty->FarEnd());
        // Written at once: the line's queue holds it until the port is back.
        const unsigned char byte = 'x';
        if (::write(pty->Master(), &byte, 1) != 1)
            std::printf("write failed\n");
        pumpUntil([&] { return delivered > before; });
        replug.push_back(std::chrono::duration<double>(TClock::now() - plugged).count());
    }
    terminated = true;
    reader.WaitFor();
    port.ClosePort();
    fs::remove_all(dir);

    std::sort(replug.begin(), replug.end());
    std::printf(
        "replug to first byte  median %6.0f ms, worst %6.0f ms over %d rounds (goal <= 1000 ms)\n",
        1000 * replug[replug.size() / 2], 1000 * replug.back(), rounds);
    std::printf("waiting for a device  %9.2f %% of one core (goal <= 1 %%)\n",
                100 * waitCpu / waitWall);
    return replug.back() <= 1.0 && waitCpu / waitWall <= 0.01 ? 0 : 1;
}
