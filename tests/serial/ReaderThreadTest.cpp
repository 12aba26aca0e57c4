#include "serial/ReaderThread.h"
#include "serial/SerialPort.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <sys/ioctl.h>

using namespace lumetra;
using lumetra::test::TPty;
using namespace std::chrono_literals;

namespace {

// The test's main thread plays the UI thread: like the window's event loop it
// serves hand-overs only when the reader's wake-up has come, so a wake-up that
// is never posted stalls it just as it would stall the window.
class TReaderFixture : public ::testing::Test {
  protected:
    void Start() {
        reader = std::make_unique<XInterface>(
            port, terminated,
            [this](std::uint8_t b) {
                EXPECT_EQ(std::this_thread::get_id(), uiThread);
                received.push_back(b);
                if (onByte)
                    onByte(b);
            },
            [this] {
                std::lock_guard<std::mutex> g(wakeLock);
                woken = true;
                wakeSignal.notify_one();
            });
    }
    void TearDown() override { Stop(); }
    void Stop() {
        terminated = true;
        if (reader)
            reader->WaitFor();
        port.ClosePort();
    }

    // Waits for a wake-up until `until`; when one came, serves the hand-over.
    bool ServeOnceWoken(std::chrono::steady_clock::time_point until) {
        std::unique_lock<std::mutex> lock(wakeLock);
        if (!wakeSignal.wait_until(lock, until, [this] { return woken; }))
            return false;
        woken = false;
        lock.unlock();
        reader->ServeHandOver();
        return true;
    }
    // Waits until the reader has announced a hand-over, without serving it: the
    // reader then holds what it read in a waiting hand-over. False on time-out.
    bool WaitWoken(std::chrono::milliseconds limit = 20s) {
        std::unique_lock<std::mutex> lock(wakeLock);
        return wakeSignal.wait_for(lock, limit, [this] { return woken; });
    }
    // Serves hand-overs as they are announced until `done` holds; false when the
    // time runs out first (bytes stuck without a wake-up end up here).
    template <typename Pred> bool PumpUntil(Pred done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (!ServeOnceWoken(end))
                return done();
        }
        return true;
    }
    // Serves whatever is announced for `time`.
    void PumpFor(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (ServeOnceWoken(end)) {
        }
    }

    static std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
        std::mt19937 random(seed);
        std::vector<std::uint8_t> out(n);
        for (auto& b : out)
            b = static_cast<std::uint8_t>(random());
        return out;
    }

    const std::thread::id uiThread = std::this_thread::get_id();
    TSerialPort port;
    std::atomic<bool> terminated{false};
    std::unique_ptr<XInterface> reader;
    std::vector<std::uint8_t> received;
    std::function<void(std::uint8_t)> onByte; // runs inside the consumer, after the byte is kept
    std::mutex wakeLock;
    std::condition_variable wakeSignal;
    bool woken = false;
};

} // namespace

TEST_F(TReaderFixture, DeliversEveryByteInOrder) {
    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    Start();
    const std::vector<std::uint8_t> data = RandomBytes(100000, 1);
    std::atomic<bool> stop{false};
    std::thread writer = pty.WriteInBackground(data, stop);
    EXPECT_TRUE(PumpUntil([&] { return received.size() >= data.size(); }));
    stop = true;
    writer.join();
    PumpFor(20ms); // nothing more may come
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data) << "bytes were lost or reordered";
}

TEST_F(TReaderFixture, IdlesWithNoPortAndDeliversOnceOneOpens) {
    port.OpenPort({.Name = "/dev/lumetra-no-such-port"});
    Start();
    PumpFor(30ms);
    EXPECT_FALSE(reader->Finished());
    EXPECT_TRUE(received.empty());

    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    pty.Write("\x1b\xf7\x2b\n");
    EXPECT_TRUE(PumpUntil([&] { return received.size() == 4; }));
    EXPECT_EQ(received, (std::vector<std::uint8_t>{0x1b, 0xf7, 0x2b, '\n'}));
}

TEST_F(TReaderFixture, SwitchingPortsWhileBytesFlow) {
    TPty a, b;
    port.OpenPort({.Name = a.SlavePath()});
    Start();
    const std::vector<std::uint8_t> first = RandomBytes(50000, 2);
    std::atomic<bool> stop{false};
    // Non-blocking, so the writer notices `stop` once nobody reads the first port.
    ::fcntl(a.Master(), F_SETFL, O_NONBLOCK);
    std::thread writer([&] {
        std::size_t i = 0;
        while (!stop && i < first.size()) {
            const ssize_t n =
                ::write(a.Master(), &first[i], std::min<std::size_t>(64, first.size() - i));
            if (n > 0)
                i += static_cast<std::size_t>(n);
            std::this_thread::sleep_for(100us);
        }
    });
    EXPECT_TRUE(PumpUntil([&] { return received.size() > 1000; }));
    port.OpenPort({.Name = b.SlavePath()});
    stop = true;
    writer.join();
    const std::size_t switchedAt = received.size();
    ASSERT_LE(switchedAt, first.size());

    // What the reader had read from the first port may still come after the
    // switch: the second port's bytes end what arrives, and all before them is
    // an unbroken prefix of what was sent to the first.
    const std::vector<std::uint8_t> second = RandomBytes(20000, 3);
    stop = false;
    std::thread writer2 = b.WriteInBackground(second, stop);
    EXPECT_TRUE(PumpUntil([&] {
        return received.size() >= switchedAt + second.size() &&
               std::equal(second.begin(), second.end(), received.end() - std::ssize(second));
    }));
    stop = true;
    writer2.join();
    PumpFor(20ms); // nothing more may come
    ASSERT_GE(received.size(), second.size());
    const std::size_t fromFirst = received.size() - second.size();
    ASSERT_LE(fromFirst, first.size());
    EXPECT_GE(fromFirst, switchedAt);
    EXPECT_TRUE(std::equal(
        received.begin(), received.begin() + static_cast<std::ptrdiff_t>(fromFirst), first.begin()))
        << "what came from the first port is not what was sent there";
    EXPECT_TRUE(std::equal(second.begin(), second.end(),
                           received.begin() + static_cast<std::ptrdiff_t>(fromFirst)))
        << "what came from the second port is not what was sent there";
}

TEST_F(TReaderFixture, SuspendHoldsBytesBackAndResumeDeliversThemInOrder) {
    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    Start();
    const std::vector<std::uint8_t> data = RandomBytes(3000, 4);
    pty.Write(std::vector<std::uint8_t>(data.begin(), data.begin() + 1000));
    EXPECT_TRUE(PumpUntil([&] { return received.size() >= 1000; }));

    reader->Suspend();
    pty.Write(std::vector<std::uint8_t>(data.begin() + 1000, data.end()));
    PumpFor(50ms);
    EXPECT_EQ(received.size(), 1000u) << "bytes were delivered while suspended";

    reader->Resume();
    EXPECT_TRUE(PumpUntil([&] { return received.size() >= data.size(); }));
    EXPECT_TRUE(received == data);
}

TEST_F(TReaderFixture, ByteAlreadyWaitingWhenSuspendedComesFirstAfterResume) {
    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    Start();
    pty.Write("ab");
    // Do not serve: once it says so, the reader holds what it read in a waiting
    // hand-over.
    ASSERT_TRUE(WaitWoken());
    reader->Suspend();
    PumpFor(30ms);
    EXPECT_TRUE(received.empty());
    reader->Resume();
    EXPECT_TRUE(PumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<std::uint8_t>{'a', 'b'}));
}

TEST_F(TReaderFixture, TeardownWhileBytesArriveEndsTheThreadBeforeThePortCloses) {
    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    Start();
    std::atomic<bool> stop{false};
    ::fcntl(pty.Master(), F_SETFL, O_NONBLOCK); // the writer must notice `stop` on a full line
    std::thread writer([&] {
        const std::vector<std::uint8_t> chunk = RandomBytes(256, 5);
        while (!stop)
            if (::write(pty.Master(), chunk.data(), chunk.size()) < 0)
                std::this_thread::sleep_for(100us);
    });
    EXPECT_TRUE(PumpUntil([&] { return received.size() > 5000; }));
    // Leave a hand-over waiting, then stop: WaitFor must serve it, not deadlock.
    std::this_thread::sleep_for(10ms);
    terminated = true;
    reader->WaitFor();
    EXPECT_TRUE(reader->Finished());
    EXPECT_NE(port.Handle(), kInvalidPort); // still open: closed only after the thread ended
    const std::size_t count = received.size();
    port.ClosePort();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(received.size(), count);
    stop = true;
    writer.join();
}

// TakeArrived returns only once every byte that had reached the port is handed
// over: bytes gathering in the driver's queue, a hand-over nobody has served yet
// with more behind it, bytes held back while suspended. A line that keeps busy
// does not keep it from returning.
TEST_F(TReaderFixture, TakeArrivedHandsOverWhatReachedThePortBeforeItReturns) {
    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    Start();
    // Until the pty's queue (seen through the test's own descriptor) holds `n`.
    const auto waitQueued = [&](std::size_t n) {
        const auto end = std::chrono::steady_clock::now() + 2s;
        int queued = 0;
        while (
            std::chrono::steady_clock::now() < end &&
            (::ioctl(pty.Holder(), FIONREAD, &queued) != 0 || static_cast<std::size_t>(queued) < n))
            std::this_thread::yield();
    };
    const struct {
        const char* Name;
        std::size_t Size;
        std::function<void(std::size_t)> Before; // given the size written
    } cases[] = {
        {"gathering in the driver's queue", 40, waitQueued},
        // Unserved once the reader says so: a read waits, the rest in the queue.
        {"a hand-over waiting, more queued", 3000, [&](std::size_t) { ASSERT_TRUE(WaitWoken()); }},
        {"while suspended", 600,
         [&](std::size_t n) {
             reader->Suspend();
             waitQueued(n);
         }},
    };
    std::vector<std::uint8_t> sent;
    unsigned seed = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> bytes = RandomBytes(c.Size, ++seed);
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        {
            std::lock_guard<std::mutex> g(wakeLock);
            woken = false; // a wake-up from here on is for these bytes
        }
        pty.Write(bytes);
        c.Before(bytes.size());
        reader->TakeArrived();
        EXPECT_EQ(received.size(), sent.size());
        EXPECT_TRUE(received == sent) << "bytes were lost or reordered";
        reader->Resume();
    }

    std::atomic<bool> stop{false};
    std::thread writer = pty.WriteInBackground(RandomBytes(4 << 20, 30), stop);
    EXPECT_TRUE(PumpUntil([&] { return received.size() > sent.size() + 10000; }));
    reader->TakeArrived(); // returns although bytes keep coming
    stop = true;
    writer.join();
}

// While the UI thread serves (a take, a round of hand-overs) the reader posts no
// wake-up for a hand-over it makes: the UI thread looks for one as it leaves.
// Held there until bytes that came meanwhile wait in a hand-over, it must post
// the wake-up itself, or they stall until more bytes come.
TEST_F(TReaderFixture, BytesHandedOverAsTheUiThreadLeavesAreServedAfterAWakeUp) {
    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    Start();
    const struct {
        const char* Name;
        std::function<void()> Leave; // a UI call that ends with the hold
    } cases[] = {
        {"a take", [&] { reader->TakeArrived(); }},
        {"a round of serving",
         [&] {
             pty.Write("ab");
             ASSERT_TRUE(ServeOnceWoken(std::chrono::steady_clock::now() + 20s));
         }},
    };
    std::string sent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        bool held = false;
        reader->SetUiLeaving([&] {
            if (held)
                return;
            held = true;
            pty.Write("cd");
            const auto end = std::chrono::steady_clock::now() + 20s;
            while (!reader->HandOverWaiting() && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            EXPECT_TRUE(reader->HandOverWaiting());
        });
        c.Leave();
        reader->SetUiLeaving(nullptr);
        EXPECT_TRUE(held);
        sent += std::string(c.Name) == "a take" ? "cd" : "abcd";
        EXPECT_TRUE(PumpUntil([&] { return received.size() >= sent.size(); }))
            << "the bytes stalled";
        EXPECT_EQ(std::string(received.begin(), received.end()), sent);
    }
}

// Bytes that the consumer's view could not show before its next repaint anyway
// are held until then, so that they come in one burst; a view that
// claims it will not repaint for a long time holds them back no longer than the
// reader's own limit (a fraction of a second).
TEST_F(TReaderFixture, BytesWaitForTheNextRepaintButNotForLong) {
    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    Start();
    using std::chrono::steady_clock;
    struct TCase {
        const char* name;
        std::chrono::milliseconds repaintIn;
        std::chrono::milliseconds writeAfter; // past one idle wait, so the reader has the news
        std::chrono::milliseconds notBefore;
        std::chrono::milliseconds within;
    };
    const TCase cases[] = {
        {"a repaint due in 100 ms", 100ms, 60ms, 80ms, 20s},
        {"a repaint said to be ten seconds away", 10s, 60ms, 0ms, 5s},
    };
    std::size_t expected = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = steady_clock::now();
        reader->NextRepaintAt(start + c.repaintIn);
        std::this_thread::sleep_for(c.writeAfter);
        pty.Write("abc");
        expected += 3;
        EXPECT_TRUE(PumpUntil([&] { return received.size() == expected; }, c.within));
        EXPECT_GE(steady_clock::now() - start, c.notBefore);
    }
    EXPECT_EQ(received, (std::vector<std::uint8_t>{'a', 'b', 'c', 'a', 'b', 'c'}));
}

// A flood is read as fast as it comes, whole inboxes at a time; once it is over
// the reader gathers again: a few bytes wait for the next repaint as before.
TEST_F(TReaderFixture, AfterAFloodBytesWaitForTheRepaintAgain) {
    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    Start();
    using std::chrono::steady_clock;
    const std::vector<std::uint8_t> flood = RandomBytes(300000, 9);
    std::atomic<bool> stop{false};
    std::thread writer = pty.WriteInBackground(flood, stop);
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= flood.size(); }));
    stop = true;
    writer.join();
    ASSERT_TRUE(received == flood) << "bytes were lost or reordered";
    PumpFor(100ms); // the flood is over: reads that find nothing
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto start = steady_clock::now();
        // Within the longest gather (50 ms), so the repaint decides.
        reader->NextRepaintAt(start + 40ms);
        pty.Write("abc");
        EXPECT_TRUE(PumpUntil([&] { return received.size() == flood.size() + 3 * (round + 1); }));
        EXPECT_GE(steady_clock::now() - start, 35ms);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(received.end() - 9, received.end()),
              (std::vector<std::uint8_t>{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}));
}

// On a slow line (a byte now and then) the reader no longer gathers: a byte
// comes as soon as the view may repaint. It still waits while the view may not.
TEST_F(TReaderFixture, OnASlowLineBytesStillWaitForTheRepaint) {
    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    Start();
    using std::chrono::steady_clock;
    for (const char* b : {"a", "b", "c"}) {
        pty.Write(b);
        std::this_thread::sleep_for(60ms);
        PumpFor(0ms);
    }
    EXPECT_TRUE(PumpUntil([&] { return received.size() == 3; }));
    const auto start = steady_clock::now();
    reader->NextRepaintAt(start + 40ms);
    pty.Write("d");
    EXPECT_TRUE(PumpUntil([&] { return received.size() == 4; }));
    EXPECT_GE(steady_clock::now() - start, 35ms);
    EXPECT_EQ(received, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
}

// Bytes that reach the port while the UI thread is still running a burst of a
// busy line (its wake-up and the burst's work take a while on a busy machine) go
// in the same hand-over, and so in the same repaint, rather than a frame later;
// never while the consumer has suspended the reader. The UI thread's read gives
// way to a reader that holds the port at that moment, so it is tried a few times.
TEST_F(TReaderFixture, BytesThatComeWhileABurstRunsGoInTheSameHandOver) {
    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    Start();
    const auto writeQueued = [&](const std::string& bytes) {
        pty.Write(bytes);
        const auto end = std::chrono::steady_clock::now() + 2s;
        int queued = 0;
        while (std::chrono::steady_clock::now() < end &&
               (::ioctl(pty.Holder(), FIONREAD, &queued) != 0 ||
                queued < static_cast<int>(bytes.size())))
            std::this_thread::yield();
    };
    const auto asBytes = [](const std::string& text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    std::string sent;
    // One try: a first read, then a burst of 40 bytes a few milliseconds later,
    // a busy line's pace (neither slow nor a flood). While its last byte is run,
    // two more come. True when they came in the burst's own hand-over.
    const auto tryOnce = [&](bool suspend) {
        pty.Write("warm");
        sent += "warm";
        EXPECT_TRUE(PumpUntil([&] { return received.size() == sent.size(); }));
        std::this_thread::sleep_for(5ms);
        const std::string burst = "0123456789012345678901234567890123456789", more = "+-";
        onByte = [&](std::uint8_t b) {
            if (b != '9' || received.size() != sent.size() + burst.size())
                return;
            if (suspend)
                reader->Suspend();
            writeQueued(more);
        };
        pty.Write(burst);
        EXPECT_TRUE(ServeOnceWoken(std::chrono::steady_clock::now() + 20s));
        onByte = nullptr;
        const bool together = received == asBytes(sent + burst + more);
        if (!together) {
            EXPECT_EQ(received, asBytes(sent + burst)) << "bytes were lost or reordered";
        }
        sent += burst + more;
        reader->Resume();
        EXPECT_TRUE(PumpUntil([&] { return received.size() == sent.size(); }));
        EXPECT_EQ(received, asBytes(sent)) << "bytes were lost or reordered";
        PumpFor(100ms); // an idle line again
        return together;
    };
    bool together = false;
    for (int i = 0; i < 5 && !together && !HasFailure(); ++i)
        together = tryOnce(false);
    EXPECT_TRUE(together) << "what came while the burst ran waited for another hand-over";
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(tryOnce(true)) << "read while suspended";
}

// The view may put its next repaint off while bytes already wait for it (it has
// just repainted for other bytes): the reader asks again after its wait, and the
// bytes wait on for the later one.
TEST_F(TReaderFixture, BytesWaitForARepaintThatMovedLaterWhileTheyWaited) {
    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    Start();
    using std::chrono::steady_clock;
    // A try counts only when the repaint moved before the first one was due:
    // this thread may wake too late for that on a busy machine, and tries again.
    bool judged = false;
    for (int i = 0; i < 5 && !judged && !HasFailure(); ++i) {
        const std::size_t before = received.size();
        const auto start = steady_clock::now();
        reader->NextRepaintAt(start + 45ms);
        std::this_thread::sleep_for(20ms);
        pty.Write("xyz");
        std::this_thread::sleep_until(start + 30ms);
        reader->NextRepaintAt(start + 65ms);
        judged = steady_clock::now() < start + 45ms;
        EXPECT_TRUE(PumpUntil([&] { return received.size() == before + 3; }));
        if (judged) {
            EXPECT_GE(steady_clock::now() - start, 60ms);
        }
        PumpFor(100ms); // an idle line again
    }
    EXPECT_TRUE(judged) << "the repaint never moved before it was due";
}

TEST_F(TReaderFixture, AnUnpluggedPortLeavesTheReaderIdlingNotSpinning) {
    TPty pty;
    port.OpenPort({.Name = pty.SlavePath()});
    Start();
    pty.Write("x");
    EXPECT_TRUE(PumpUntil([&] { return received.size() == 1; }));
    pty.CloseHolder();
    pty.CloseMaster();
    PumpFor(30ms);
    EXPECT_FALSE(reader->Finished());
    EXPECT_EQ(received.size(), 1u);
}

namespace {
double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds a thread spends polling `handle` the way the reader does, for
// `time` of wall time: what an idle reader would cost if it never paused.
double SpinningPollCpu(TPortHandle handle, std::chrono::milliseconds time) {
    double cpu = 0;
    std::thread spinner([&] {
        const double start = ThreadCpuSeconds();
        const auto end = std::chrono::steady_clock::now() + time;
        std::uint32_t count = 0;
        while (std::chrono::steady_clock::now() < end)
            PortQueuedBytes(handle, count);
        cpu = ThreadCpuSeconds() - start;
    });
    spinner.join();
    return cpu;
}
} // namespace

// With nothing to read the reader must sleep in its idle wait: over a second it
// may use only a small fraction of what the same polls cost without a pause.
// (A ratio, measured side by side, so that a busy machine slows both alike.)
TEST_F(TReaderFixture, AnIdleReaderSleepsRatherThanSpins) {
    TPty pty;
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "port open, nothing arrives" : "no port open");
        port.OpenPort({.Name = open ? pty.SlavePath() : "/dev/lumetra-no-such-port"});
        if (!reader)
            Start();
        std::this_thread::sleep_for(100ms); // past start-up
        const double process0 = ProcessCpuSeconds();
        const double self0 = ThreadCpuSeconds();
        PumpFor(1000ms);
        const double readerCpu = (ProcessCpuSeconds() - process0) - (ThreadCpuSeconds() - self0);
        const double spinCpu = SpinningPollCpu(port.Handle(), 1000ms);
        EXPECT_LT(readerCpu * 20, spinCpu)
            << "idle reader " << readerCpu << " s of CPU, spinning " << spinCpu << " s";
        EXPECT_TRUE(received.empty());
    }
}

#if defined(LUMETRA_THREAD_CHECKS)
// The reader's UI-thread entries belong to the thread that made it: a call from
// any other thread stops the program at once, naming the entry, instead of
// racing the hand-over.
TEST_F(TReaderFixture, AUiThreadEntryCalledFromAnotherThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Start();
    const struct {
        const char* entry;
        std::function<void(XInterface&)> call;
    } cases[] = {
        {"ServeHandOver", [](XInterface& r) { r.ServeHandOver(); }},
        {"TakeArrived", [](XInterface& r) { r.TakeArrived(); }},
        {"Suspend", [](XInterface& r) { r.Suspend(); }},
        {"Resume", [](XInterface& r) { r.Resume(); }},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(
            {
                std::thread other([&] { c.call(*reader); });
                other.join();
            },
            c.entry)
            << c.entry;
    }
    // On its own thread the same calls are fine.
    reader->Suspend();
    reader->Resume();
    reader->TakeArrived();
}
#endif
