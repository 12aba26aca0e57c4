// Unplugging and plugging back the device behind a port while the reader runs.
// The "device path" is a symlink in the test's folder, as /dev/serial/by-id names
// (and socat's link=) are: unplugging closes the pty's master (the slave hangs up
// and its node goes away) and removes the link, as udev does; plugging back makes
// a new pty and points the link at it. Every port a test picks is such a link of
// its own, never a /dev/pts/N name: the machine's other programs number their ptys
// too, and one of theirs may come up under a number a test has let go.
// The cases that are about a pty node itself or a tty node under the same name
// get the same pty number back on purpose (PtyNumbered).
#include "serial/ReaderThread.h"
#include "serial/SerialPort.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

using namespace lumetra;
using lumetra::test::PtyNumbered;
using lumetra::test::TPty;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// How many descriptors of this process are open on `device`.
int OpenHere(const std::string& device) {
    struct stat want {};
    if (::stat(device.c_str(), &want) != 0)
        return -1;
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
            info.st_rdev == want.st_rdev)
            ++count;
    }
    return count;
}

// The line settings a port's open would change.
std::string LineSettings(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return "none";
    return std::to_string(tio.c_iflag) + " " + std::to_string(tio.c_oflag) + " " +
           std::to_string(tio.c_cflag) + " " + std::to_string(tio.c_lflag) + " " +
           std::to_string(::cfgetispeed(&tio)) + " " + std::to_string(::cfgetospeed(&tio));
}

class TReconnectTest : public ::testing::Test {
  protected:
    TReconnectTest() {
        dir = fs::temp_directory_path() /
              ("lumetra-reconnect-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        link = dir / "usb-Lumetra_Adapter-if00-port0";
        port.SetStatusHandler([this] {
            std::lock_guard<std::mutex> g(lock);
            states.push_back(port.Status().State);
            signal.notify_all();
        });
    }
    ~TReconnectTest() override {
        terminated = true;
        if (reader)
            reader->WaitFor();
        port.ClosePort();
        fs::remove_all(dir);
    }
    // Points the link (or `name`) at `target` in one step, as udev does.
    void PointAt(const std::string& target) { PointAt(link, target); }
    void PointAt(const fs::path& name, const std::string& target) {
        const fs::path fresh = dir / "link.new";
        fs::remove(fresh);
        fs::create_symlink(target, fresh);
        fs::rename(fresh, name);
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
    port.OpenPort({.Name = link.string(), .Baud = 19200});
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

    // Back under another pty number, as an adapter may come back as another ttyUSB.
    TPty spacer;
    TPty second;
    ASSERT_NE(second.SlavePath(), link.string());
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
    port.OpenPort({.Name = link.string()});
    Start();
    Unplug(first);
    ASSERT_TRUE(PumpUntil([&] { return LastState() == TPortState::Waiting; }));

    TPty other;
    const fs::path otherLink = dir / "usb-Other_Adapter-if00-port0";
    PointAt(otherLink, other.SlavePath());
    port.OpenPort({.Name = otherLink.string()});
    ASSERT_EQ(port.Status().State, TPortState::Connected);
    TPty back;
    PointAt(back.SlavePath()); // the old device returns, but is no longer wanted
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(port.Status().Name, otherLink.string());
    // Asked of this process alone: another program may hold the pty meanwhile.
    EXPECT_EQ(OpenHere(back.SlavePath()), 1) << "the old port was reopened behind the user's back";
    EXPECT_EQ(OpenHere(other.SlavePath()), 2); // the test's holder and the port
    other.Write("z");
    ASSERT_TRUE(PumpUntil([&] { return received == "z"; }));
}

TEST_F(TReconnectTest, ClosingWhileWaitingEndsTheWait) {
    auto first = std::make_unique<TPty>();
    PointAt(first->SlavePath());
    port.OpenPort({.Name = link.string()});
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

// A pty named by its own node (what lumetra-feed --pty prints) is not reopened
// once it closed: the next pty under its number belongs to whoever opened it, and
// its settings stay as they were. Picking the name again opens it once.
TEST_F(TReconnectTest, AClosedPseudoTerminalIsNotReopenedUnderItsNumber) {
    auto first = std::make_unique<TPty>();
    const std::string node = first->SlavePath();
    port.OpenPort({.Name = node});
    ASSERT_EQ(port.Status().State, TPortState::Connected);
    Start();
    first.reset(); // its owner closed it
    ASSERT_TRUE(PumpUntil([&] { return LastState() != TPortState::Connected; }));
    EXPECT_EQ(port.Status().State, TPortState::Ended);
    EXPECT_EQ(PortStatusText(port.Status()), node + " \u00b7 pseudo-terminal closed");

    std::unique_ptr<TPty> stranger = PtyNumbered(node);
    ASSERT_NE(stranger, nullptr) << "the kernel did not give " << node << " out again";
    const std::string settings = LineSettings(stranger->Holder());
    const auto end = std::chrono::steady_clock::now() + 3s;
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
    EXPECT_EQ(LineSettings(stranger->Holder()), settings);
    EXPECT_EQ(OpenHere(node), 1); // the test's own hold on it, nothing of the port's
    EXPECT_EQ(port.Handle(), kInvalidPort);
    EXPECT_EQ(port.Status().State, TPortState::Ended);

    // Picked again by the user: one try, which opens what is there now.
    port.OpenPort();
    EXPECT_EQ(port.Status().State, TPortState::Connected);
    EXPECT_EQ(OpenHere(node), 2);
}

namespace {

// A device tree of the test's own in which the adapter behind a tty's device
// number has a vendor, a product and a serial number the test sets.
struct TFakeSystem {
    TFakeSystem(const fs::path& root, dev_t device) : Root(root) {
        const fs::path usb = root / "devices" / "pci0000:00" / "usb1" / "1-2";
        const fs::path tty = usb / "1-2:1.0" / "ttyUSB0" / "tty" / "ttyUSB0";
        fs::create_directories(tty);
        fs::create_directories(root / "dev" / "char");
        fs::create_directory_symlink(
            tty, root / "dev" / "char" /
                     (std::to_string(major(device)) + ":" + std::to_string(minor(device))));
        std::ofstream(usb / "idVendor") << "0403\n";
        std::ofstream(usb / "idProduct") << "6001\n";
        Usb = usb;
    }
    void Serial(const std::string& serial) const {
        std::ofstream(Usb / "serial") << serial << "\n";
    }
    fs::path Root, Usb;
};

dev_t DeviceOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_rdev;
}

} // namespace

// A tty node such as /dev/ttyUSB0 is reopened only while the adapter behind it is
// the one first opened; another adapter under the name is left alone and said.
// The node is a pty's, given out again under its number, and the device tree is
// the test's own, in which that device number belongs to a USB adapter whose
// serial number the test sets (the machine's own tree names no adapter for a pty).
TEST_F(TReconnectTest, ATtyNodeIsReopenedOnlyForTheAdapterFirstSeen) {
    auto first = std::make_unique<TPty>();
    const std::string node = first->SlavePath();
    const TFakeSystem system(dir / "sys", DeviceOf(node));
    system.Serial("FT1ABCDE");
    EXPECT_EQ(PortDeviceIdentity(node, (dir / "dev").string(), system.Root.string()),
              "usb 0403:6001 serial FT1ABCDE");
    EXPECT_EQ(PortDeviceIdentity(node), ""); // a pty, to the machine
    port.OpenPort({.Name = node,
                   .DeviceFolder = (dir / "dev").string(),
                   .SystemFolder = system.Root.string()});
    ASSERT_EQ(port.Status().State, TPortState::Connected);
    Start();
    first.reset(); // unplugged
    ASSERT_TRUE(PumpUntil([&] { return LastState() == TPortState::Waiting; }));

    // Another adapter comes up under the same node.
    system.Serial("A9ZZZZZZ");
    std::unique_ptr<TPty> other = PtyNumbered(node);
    ASSERT_NE(other, nullptr) << "the kernel did not give " << node << " out again";
    const std::string settings = LineSettings(other->Holder());
    ASSERT_TRUE(PumpUntil([&] { return port.Status().OtherDevice; }));
    const auto end = std::chrono::steady_clock::now() + 3s;
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
    EXPECT_EQ(port.Status().State, TPortState::Waiting);
    EXPECT_EQ(PortStatusText(port.Status()),
              node + " \u00b7 another device is there \u00b7 waiting for the device");
    EXPECT_EQ(LineSettings(other->Holder()), settings);
    EXPECT_EQ(OpenHere(node), 1);

    // The user's own adapter is back.
    system.Serial("FT1ABCDE");
    ASSERT_TRUE(PumpUntil([&] { return LastState() == TPortState::Connected; }));
    EXPECT_FALSE(port.Status().OtherDevice);
    other->Write("ours again\n");
    ASSERT_TRUE(PumpUntil([&] { return received == "ours again\n"; })) << received;
}

// How adapters are told apart: the serial number, else the USB socket, else a
// by-id link; and what each kind of name is.
TEST_F(TReconnectTest, AdaptersAreToldApartBySerialSocketOrByIdName) {
    TPty pty;
    const std::string node = pty.SlavePath();
    const TFakeSystem system(dir / "sys", DeviceOf(node));
    const std::string devices = (dir / "dev").string(), tree = system.Root.string();
    system.Serial("FT1ABCDE");
    EXPECT_EQ(PortDeviceIdentity(node, devices, tree), "usb 0403:6001 serial FT1ABCDE");
    fs::remove(system.Usb / "serial");
    EXPECT_EQ(PortDeviceIdentity(node, devices, tree), "usb 0403:6001 at 1-2");
    fs::create_directories(dir / "dev" / "serial" / "by-id");
    PointAt(dir / "dev" / "serial" / "by-id" / "usb-FTDI_FT232R-if00-port0", node);
    EXPECT_EQ(PortDeviceIdentity(node, devices, (dir / "none").string()),
              "by-id usb-FTDI_FT232R-if00-port0");
    EXPECT_EQ(PortDeviceIdentity((dir / "none").string(), devices, tree), "");

    PointAt(node);
    EXPECT_EQ(PortNodeKind(node), TPortNodeKind::PseudoTerminal);
    EXPECT_EQ(PortNodeKind(link.string()), TPortNodeKind::Link);
    std::ofstream(dir / "file") << "not a device";
    EXPECT_EQ(PortNodeKind((dir / "file").string()), TPortNodeKind::Node);
}
