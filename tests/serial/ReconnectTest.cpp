// Unplugging and plugging back the device behind a port while the reader runs.
// The "device path" is a symlink, as /dev/serial/by-id names are: unplugging
// closes the pty's master (the slave hangs up and its node goes away) and removes
// the link, as udev does; plugging back makes a new pty and points the link at it.
// (Left in place, the link could meet another test's pty under the reused number.)
#include "serial/ReaderThread.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace lumetra;
using lumetra::test::TPty;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class TReconnectTest : public ::testing::Test {
  protected:
    TReconnectTest() {
        dir = fs::temp_directory_path() /
              ("lumetra-reconnect-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        link = dir / "usb-Lumetra_Adapter-if00-port0";
        port.OnStatus = [this] {
            std::lock_guard<std::mutex> g(lock);
            states.push_back(port.Status().State);
            signal.notify_all();
        };
    }
    ~TReconnectTest() override {
        terminated = true;
        if (reader)
            reader->WaitFor();
        port.ClosePort();
        fs::remove_all(dir);
    }
    // Points the link at `target` in one step, as udev does.
    void PointAt(const std::string& target) {
        const fs::path fresh = dir / "link.new";
        fs::remove(fresh);
        fs::create_symlink(target, fresh);
        fs::rename(fresh, link);
    }
    void Unplug(std::unique_ptr<TPty>& pty) {
        pty.reset(); // master and holder closed: the slave hangs up
        fs::remove(link);
    }
    void Start() {
        reader = std::make_unique<XInterface>(
            port, terminated,
            [this](std::uint8_t b) {
                std::lock_guard<std::mutex> g(lock);
                received.push_back(static_cast<char>(b));
            },
            [this] {
                std::lock_guard<std::mutex> g(lock);
                woken = true;
                signal.notify_all();
            });
    }
    // Plays the UI thread: serves hand-overs until `done` holds (20 s at most).
    template <typename Pred> bool PumpUntil(Pred done) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            {
                std::unique_lock<std::mutex> g(lock);
                if (done())
                    return true;
                if (std::chrono::steady_clock::now() > end)
                    return false;
                signal.wait_for(g, 5ms, [this] { return woken; });
                woken = false;
            }
            reader->ServeHandOver();
        }
    }
    // Call with `lock` held (PumpUntil's conditions are).
    TPortState LastState() const { return states.empty() ? TPortState::Closed : states.back(); }

    fs::path dir, link;
    TSerialPort port;
    std::atomic<bool> terminated{false};
    std::unique_ptr<XInterface> reader;
    std::mutex lock; // guards received, states, woken
    std::condition_variable signal;
    std::string received;
    std::vector<TPortState> states;
    bool woken = false;
};

} // namespace

TEST_F(TReconnectTest, UnplugWaitsAndReplugGoesOnWithNothingLostOrRepeated) {
    auto first = std::make_unique<TPty>();
    PointAt(first->SlavePath());
    port.PortName = link.string();
    port.FBaud = 19200;
    port.OpenPort();
    ASSERT_NE(port.Handle(), kInvalidPort);
    Start();
    first->Write("before unplug\n");
    ASSERT_TRUE(PumpUntil([&] { return received == "before unplug\n"; })) << received;

    Unplug(first);
    ASSERT_TRUE(PumpUntil([&] { return LastState() == TPortState::Waiting; }));
    EXPECT_EQ(port.Handle(), kInvalidPort); // the dead device is not held
    EXPECT_EQ(port.Status().Name, link.string());

    // Nothing there yet: it keeps waiting (a few retries).
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(port.Status().State, TPortState::Waiting);

    TPty second;
    PointAt(second.SlavePath());
    ASSERT_TRUE(PumpUntil([&] { return LastState() == TPortState::Connected; }));
    EXPECT_EQ(port.Status().Device, fs::canonical(second.SlavePath()).string());
    EXPECT_EQ(port.Status().Baud, 19200);
    second.Write("after replug\n");
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= 27; })) << received;
    EXPECT_EQ(received, "before unplug\nafter replug\n"); // touched on this thread only
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(states, (std::vector<TPortState>{TPortState::Connected, TPortState::Waiting,
                                                   TPortState::Connected}));
    }

    // Reconnected with the same settings, exclusively.
    EXPECT_EQ(PortOpen(second.SlavePath()), kInvalidPort);
}

TEST_F(TReconnectTest, PickingAnotherPortWhileWaitingStopsTheRetries) {
    auto first = std::make_unique<TPty>();
    PointAt(first->SlavePath());
    port.PortName = link.string();
    port.OpenPort();
    Start();
    Unplug(first);
    ASSERT_TRUE(PumpUntil([&] { return LastState() == TPortState::Waiting; }));

    TPty other;
    port.PortName = other.SlavePath();
    port.OpenPort();
    TPty back;
    PointAt(back.SlavePath()); // the old device returns, but is no longer wanted
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(port.Status().Name, other.SlavePath());
    const TPortHandle free = PortOpen(back.SlavePath());
    EXPECT_NE(free, kInvalidPort) << "the old port was reopened behind the user's back";
    PortClose(free);
    other.Write("z");
    ASSERT_TRUE(PumpUntil([&] { return received == "z"; }));
}

TEST_F(TReconnectTest, ClosingWhileWaitingEndsTheWait) {
    auto first = std::make_unique<TPty>();
    PointAt(first->SlavePath());
    port.PortName = link.string();
    port.OpenPort();
    Start();
    Unplug(first);
    ASSERT_TRUE(PumpUntil([&] { return LastState() == TPortState::Waiting; }));
    port.ClosePort();
    EXPECT_EQ(port.Status().State, TPortState::Closed);
    TPty back;
    PointAt(back.SlavePath());
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(port.Handle(), kInvalidPort);
}
