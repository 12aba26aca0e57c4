// The network inputs with the real window in the loop (offscreen unless
// QT_QPA_PLATFORM says otherwise), each against a pseudo-terminal in the same run:
//   flood   a writer sends a listing as fast as it can over loopback TCP
//           (tcp-listen://) and over a pty; bytes/s through the reader, the
//           hand-over and the paper, best of 3 each; lost bytes must be 0;
//   paced   the same at the line rate of 9600 baud (960 bytes/s) for SECONDS: CPU
//           time of the window process (getrusage, less the writer thread's own)
//           over wall time, TCP against pty (goal: within 1.2x);
//   udp     1,000 datagrams a second (16 bytes each) for SECONDS on loopback; lost
//           bytes must be 0.
// History off ("[History] Limit=0"), so that the journal's disk does not count.
// Usage: network_bench [MEGABYTES [SECONDS]]   (defaults 2 and 5)
#include "BenchListing.h"

#include "app/window/PrinterUnit.h"
#include "pty/PseudoTerminal.h"
#include "serial/SocketLayer.h"
#include "tools/Pacer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lumetra::TSocket;

double CpuSeconds() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

lumetra::TSocketAddress Loopback(std::uint16_t port) {
    lumetra::TSocketAddress address;
    lumetra::SocketNumericAddress("127.0.0.1", port, address);
    return address;
}

std::uint16_t FreePort(bool datagram) {
    std::string why;
    const TSocket probe = datagram ? lumetra::SocketBindDatagram(Loopback(0), why)
                                   : lumetra::SocketListen(Loopback(0), why);
    const std::uint16_t port = lumetra::SocketLocalPort(probe);
    lumetra::SocketClose(probe);
    return port;
}

// Sends bytes [from, to) of the stream; `pace` says when byte i is due (nothing
// for a flood).
using TWrite = std::function<bool(const std::uint8_t*, std::size_t)>;

struct TResult {
    double BytesPerSecond = 0;
    double CpuShare = 0; // of one core, the writer's own left out
    std::uint64_t Lost = 0;
};

class TBench {
  public:
    explicit TBench(const fs::path& dir) : FDir(dir) {}

    // Runs the window on `port` while `send` (on a thread of its own) writes the
    // stream; `expected` bytes must arrive.
    TResult Run(const std::string& port, std::uint64_t expected,
                const std::function<void(std::atomic<double>&)>& send) {
        std::ofstream(FDir / "lumetra-printer.ini")
            << "[Interface]\nPort=" << port << "\nBaud=921600\n[History]\nLimit=0\n";
        lumetra::TPrinterForm form(FDir / "lumetra-printer.ini");
        form.show();
        QCoreApplication::processEvents();
        std::atomic<double> writerCpu{0};
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = CpuSeconds();
        std::thread writer([&] { send(writerCpu); });
        // Waits for every byte, or for the line to stay quiet for two seconds.
        std::uint64_t last = 0;
        QTimer tick; // wakes the wait below; processEvents with a time limit would spin
        tick.start(50);
        QElapsedTimer quiet;
        quiet.start();
        while (form.BytesProcessed() < expected && quiet.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (form.BytesProcessed() != last) {
                last = form.BytesProcessed();
                quiet.restart();
            }
        }
        const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
        const double cpu = CpuSeconds() - cpuBefore;
        writer.join();
        TResult result;
        result.BytesPerSecond = static_cast<double>(form.BytesProcessed()) / seconds;
        result.CpuShare = (cpu - writerCpu.load()) / seconds;
        result.Lost = expected - std::min<std::uint64_t>(expected, form.BytesProcessed());
        form.close();
        return result;
    }

  private:
    fs::path FDir;
};

// Writes the stream with `write`, paced at `baud` (0: a flood).
void Write(const std::vector<std::uint8_t>& stream, long baud, const TWrite& write) {
    if (baud == 0) {
        for (std::size_t at = 0; at < stream.size(); at += 4096)
            if (!write(stream.data() + at, std::min<std::size_t>(4096, stream.size() - at)))
                return;
        return;
    }
    lumetra::TSteadyClock clock;
    lumetra::TPacer pacer(clock, baud);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        pacer.WaitForByte(i);
        if (!write(&stream[i], 1))
            return;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t floodBytes =
        (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2) * 1024 * 1024;
    const int pacedSeconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const auto dir =
        fs::temp_directory_path() / ("lumetra-network-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    TBench bench(dir);
    lumetra::TPseudoTerminal pty(true);
    const int master = pty.Master();

    const auto overPty = [&](const std::vector<std::uint8_t>& stream, long baud) {
        return [&stream, baud, master](std::atomic<double>& cpu) {
            Write(stream, baud, [master](const std::uint8_t* data, std::size_t size) {
                while (size > 0) {
                    const ssize_t n = ::write(master, data, size);
                    if (n > 0) {
                        data += n;
                        size -= static_cast<std::size_t>(n);
                    }
                }
                return true;
            });
            cpu = ThreadCpuSeconds();
        };
    };
    const auto overTcp = [](const std::vector<std::uint8_t>& stream, long baud,
                            std::uint16_t port) {
        return [&stream, baud, port](std::atomic<double>& cpu) {
            std::string why;
            TSocket socket = lumetra::kInvalidSocket;
            // The window listens once its form is up.
            for (int i = 0; i < 1000 && socket == lumetra::kInvalidSocket; ++i) {
                socket = lumetra::SocketConnectNow(Loopback(port), why);
                if (socket == lumetra::kInvalidSocket)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Write(stream, baud, [socket](const std::uint8_t* data, std::size_t size) {
                return lumetra::SocketSendAll(socket, data, size);
            });
            cpu = ThreadCpuSeconds();
            lumetra::SocketClose(socket);
        };
    };
    const auto listen = [](std::uint16_t port) {
        return "tcp-listen://127.0.0.1:" + std::to_string(port);
    };

    // Flood.
    const std::vector<std::uint8_t> flood = BenchListing(floodBytes);
    TResult ptyFlood, tcpFlood;
    for (int round = 0; round < 3; ++round) {
        const TResult p = bench.Run(pty.FarEnd(), flood.size(), overPty(flood, 0));
        const std::uint16_t port = FreePort(false);
        const TResult t = bench.Run(listen(port), flood.size(), overTcp(flood, 0, port));
        if (p.BytesPerSecond > ptyFlood.BytesPerSecond)
            ptyFlood = p;
        if (t.BytesPerSecond > tcpFlood.BytesPerSecond)
            tcpFlood = t;
        ptyFlood.Lost = std::max(ptyFlood.Lost, p.Lost);
        tcpFlood.Lost = std::max(tcpFlood.Lost, t.Lost);
    }
    std::printf("flood, pty                  %12.0f bytes/s  lost %llu\n", ptyFlood.BytesPerSecond,
                static_cast<unsigned long long>(ptyFlood.Lost));
    std::printf("flood, loopback TCP         %12.0f bytes/s  lost %llu  (%.2f of pty, goal >= 1, "
                "lost 0; best of 3)\n",
                tcpFlood.BytesPerSecond, static_cast<unsigned long long>(tcpFlood.Lost),
                tcpFlood.BytesPerSecond / ptyFlood.BytesPerSecond);

    // Paced at 9600 baud.
    const std::vector<std::uint8_t> paced =
        BenchListing(static_cast<std::size_t>(960) * pacedSeconds);
    const TResult ptyPaced = bench.Run(pty.FarEnd(), paced.size(), overPty(paced, 9600));
    const std::uint16_t port = FreePort(false);
    const TResult tcpPaced = bench.Run(listen(port), paced.size(), overTcp(paced, 9600, port));
    std::printf("9600 baud, pty              CPU %5.2f%% of a core  lost %llu\n",
                100 * ptyPaced.CpuShare, static_cast<unsigned long long>(ptyPaced.Lost));
    std::printf("9600 baud, loopback TCP     CPU %5.2f%% of a core  lost %llu  (%.2fx pty, goal "
                "<= 1.2x)\n",
                100 * tcpPaced.CpuShare, static_cast<unsigned long long>(tcpPaced.Lost),
                tcpPaced.CpuShare / ptyPaced.CpuShare);

    // UDP at 1,000 datagrams a second.
    constexpr std::size_t kDatagram = 16;
    const std::size_t datagrams = static_cast<std::size_t>(1000) * pacedSeconds;
    const std::vector<std::uint8_t> udpStream = BenchListing(datagrams * kDatagram);
    const std::uint16_t udpPort = FreePort(true);
    const TResult udp = bench.Run(
        "udp://127.0.0.1:" + std::to_string(udpPort), datagrams * kDatagram,
        [&](std::atomic<double>& cpu) {
            std::string why;
            const TSocket socket = lumetra::SocketDatagramFor(Loopback(udpPort), why);
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < datagrams; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * i));
                lumetra::SocketSendTo(socket, udpStream.data() + i * kDatagram, kDatagram,
                                      Loopback(udpPort));
            }
            cpu = ThreadCpuSeconds();
            lumetra::SocketClose(socket);
        });
    std::printf(
        "UDP, 1,000 datagrams/s      %12.0f bytes/s  CPU %5.2f%%  lost %llu  (goal lost 0)\n",
        udp.BytesPerSecond, 100 * udp.CpuShare, static_cast<unsigned long long>(udp.Lost));
    fs::remove_all(dir);
    return 0;
}
