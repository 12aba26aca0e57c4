// What a device sends as it comes back: an adapter plugged in again may send at
// once, before the reader's next retry opens the port. Those bytes are print data
// and must reach the paper; only a port the user picks starts from an empty line.
// The port is a link of the test's own (as /dev/serial/by-id names are), so that
// no pty of another program can come up under its name.
#include "serial/ReaderThread.h"
#include "serial/SerialPort.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <unistd.h>

using namespace lumetra;
using lumetra::test::TPty;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class TReplugTest : public ::testing::Test {
  protected:
    TReplugTest() {
        dir = fs::temp_directory_path() / ("lumetra-replug-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        link = dir / "usb-Lumetra_Adapter-if00-port0";
        port.SetStatusHandler([this] {
            std::lock_guard<std::mutex> g(lock);
            state = port.Status().State;
            signal.notify_all();
        });
    }
    ~TReplugTest() override {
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
    void Start() {
        reader = std::make_unique<XInterface>(
            port, terminated,
            [this](std::uint8_t b) {
                std::lock_guard<std::mutex> g(lock);
                received.push_back(static_cast<char>(b));
                signal.notify_all();
            },
            [this] {
                std::lock_guard<std::mutex> g(lock);
                woken = true;
                signal.notify_all();
            });
    }
    // Plays the UI thread: serves hand-overs until `done` holds (a generous
    // limit, for a loaded machine: the retries come every half second or so).
    template <typename Pred> bool PumpUntil(Pred done) {
        const auto end = std::chrono::steady_clock::now() + 60s;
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

    fs::path dir, link;
    TSerialPort port;
    std::atomic<bool> terminated{false};
    std::unique_ptr<XInterface> reader;
    std::mutex lock; // guards received, state, woken
    std::condition_variable signal;
    std::string received;
    TPortState state = TPortState::Closed;
    bool woken = false;
};

} // namespace

TEST_F(TReplugTest, WhatTheDeviceSendsBeforeThePortIsOpenedAgainIsPrinted) {
    auto first = std::make_unique<TPty>();
    first->Write("left over from before the pick\n");
    PointAt(first->SlavePath());
    port.OpenPort({.Name = link.string()});
    ASSERT_EQ(port.Status().State, TPortState::Connected);
    Start();
    first->Write("first\n");
    ASSERT_TRUE(PumpUntil([&] { return received == "first\n"; })) << received;

    first.reset(); // unplugged: the pty hangs up and its name goes
    fs::remove(link);
    ASSERT_TRUE(PumpUntil([&] { return state == TPortState::Waiting; }));

    // Back, and sending at once: the bytes wait in the line until the next retry.
    TPty second;
    second.Write("sent as it came back\n");
    PointAt(second.SlavePath());
    ASSERT_TRUE(PumpUntil([&] { return state == TPortState::Connected; }));
    second.Write("later\n");
    EXPECT_TRUE(PumpUntil([&] { return received.ends_with("later\n"); })) << received;
    EXPECT_EQ(received, "first\nsent as it came back\nlater\n");
}
