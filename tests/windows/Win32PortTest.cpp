// The Win32 serial backend and the reader on a real Win32 serial handle. Run by
// wine_port_host, which maps COM5 to a pseudo-terminal and writes n pattern bytes
// into it whenever this program prints "READY n"; "UNPLUG" takes the pty away and
// "REPLUG n" brings a new one behind COM5 and writes n pattern bytes into it.
#include "core/IniFile.h"
#include "serial/PortList.h"
#include "serial/ReaderThread.h"
#include "serial/SerialPort.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

using namespace lumetra;
using namespace std::chrono_literals;

namespace {

// The port wine_port_host maps: COM5, or the one LUMETRA_TEST_PORT names (COM12
// tries a port that opens only through the device namespace).
const std::string kPort = [] {
    const char* port = std::getenv("LUMETRA_TEST_PORT");
    return std::string(port && *port ? port : "COM5");
}();

std::uint8_t Pattern(std::size_t i) {
    return static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
}

bool RunningOnWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void Announce(std::size_t count) {
    std::printf("READY %zu\n", count);
    std::fflush(stdout);
}

struct TPortFixture : ::testing::Test {
    TPortFixture() {
        port.SetMessageHandler([this](const std::string& m) { messages.push_back(m); });
    }
    TSerialPort port;
    std::vector<std::string> messages;
};

} // namespace

TEST_F(TPortFixture, OpensConfiguresAndReadsWhatArrivesOneByteAtATime) {
    port.OpenPort({.Name = kPort, .Baud = 19200});
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_NE(port.Handle(), kInvalidPort);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(reinterpret_cast<HANDLE>(port.Handle()), &dcb));
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);

    // No sharing: a second open of the same port fails. Windows' serial drivers
    // refuse it; Wine opens the device again, so there the refusal cannot be seen.
    if (RunningOnWine()) {
        std::printf(
            "note: Wine does not make serial ports exclusive; not checking a second open\n");
    } else {
        EXPECT_EQ(PortOpen(kPort), kInvalidPort);
    }

    std::uint32_t queued = 99;
    ASSERT_TRUE(PortQueuedBytes(port.Handle(), queued));
    EXPECT_EQ(queued, 0u);

    const std::size_t count = 300;
    Announce(count);
    std::vector<std::uint8_t> got;
    bool sawCount = false;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        std::uint8_t b = 0;
        std::uint32_t n = 0;
        if (PortQueuedBytes(port.Handle(), queued) && queued > 0) {
            sawCount = true;
            ASSERT_TRUE(PortReadBytes(port.Handle(), &b, 1, n));
            ASSERT_EQ(n, 1u);
            got.push_back(b);
        } else {
            PortIdleSleep();
        }
    }
    EXPECT_TRUE(sawCount);
    ASSERT_EQ(got.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(got[i], Pattern(i)) << "byte " << i;
}

// "Port=COM12" in the settings file opens COM12, whatever its number, and so
// does its name in lower case.
TEST_F(TPortFixture, ThePortNamedInTheSettingsFileOpensAndReads) {
    const std::filesystem::path ini = std::filesystem::temp_directory_path() / L"port-setting.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        out << "[Interface]\r\nPort=" << kPort << "\r\n";
    }
    port.SetSettings({.Name = TIniFile(ini).ReadString("Interface", "Port", "")});
    std::filesystem::remove(ini);
    ASSERT_EQ(port.PortName(), kPort);
    port.OpenPort();
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_NE(port.Handle(), kInvalidPort);
    Announce(50);
    std::vector<std::uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (got.size() < 50 && std::chrono::steady_clock::now() < end) {
        std::uint32_t queued = 0, n = 0;
        std::uint8_t b = 0;
        if (PortQueuedBytes(port.Handle(), queued) && queued > 0 &&
            PortReadBytes(port.Handle(), &b, 1, n) && n == 1)
            got.push_back(b);
        else
            PortIdleSleep();
    }
    ASSERT_EQ(got.size(), 50u);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], Pattern(i)) << "byte " << i;
    port.ClosePort();

    std::string lower = kPort;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const TPortHandle again = PortOpen(lower);
    EXPECT_NE(again, kInvalidPort) << lower;
    PortClose(again);
}

TEST_F(TPortFixture, APortThatDoesNotExistFailsWithTheMessageAndTheReason) {
    for (const char* name : {"COM77", ""}) {
        messages.clear();
        port.OpenPort({.Name = name});
        EXPECT_EQ(port.Handle(), kInvalidPort);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].substr(0, messages[0].find('\n')),
                  std::string("Cannot open port ") + name + ".");
        EXPECT_EQ(messages[0], PortOpenMessage(name, TPortFault::NotFound));
        EXPECT_EQ(port.Status().State, TPortState::Failed);
    }
    std::uint32_t queued = 1;
    EXPECT_FALSE(PortQueuedBytes(kInvalidPort, queued));
}

TEST_F(TPortFixture, TheReaderDeliversEveryByteInOrder) {
    port.OpenPort({.Name = kPort});
    ASSERT_NE(port.Handle(), kInvalidPort);
    std::atomic<bool> terminated{false};
    std::mutex lock;
    std::condition_variable signal;
    bool woken = false;
    std::vector<std::uint8_t> received;
    XInterface reader(
        port, terminated, [&](std::uint8_t b) { received.push_back(b); },
        [&] {
            std::lock_guard<std::mutex> g(lock);
            woken = true;
            signal.notify_one();
        });
    const std::size_t count = 2000;
    Announce(count);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (received.size() < count && std::chrono::steady_clock::now() < end) {
        std::unique_lock<std::mutex> g(lock);
        signal.wait_for(g, 5ms, [&] { return woken; });
        woken = false;
        g.unlock();
        reader.ServeHandOver();
    }
    terminated = true;
    reader.WaitFor();
    ASSERT_EQ(received.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(received[i], Pattern(i)) << "byte " << i;
}

// Pulling the adapter out and plugging it back while the reader runs: the port
// notices the dead handle (ClearCommError fails), waits, reopens COM5 by itself
// and the bytes sent after the replug arrive; no message is shown.
TEST_F(TPortFixture, UnplugWaitsAndReplugGoesOn) {
    port.OpenPort({.Name = kPort});
    ASSERT_NE(port.Handle(), kInvalidPort);
    std::atomic<bool> terminated{false};
    std::mutex lock;
    std::condition_variable signal;
    bool woken = false;
    std::vector<std::uint8_t> received;
    XInterface reader(
        port, terminated, [&](std::uint8_t b) { received.push_back(b); },
        [&] {
            std::lock_guard<std::mutex> g(lock);
            woken = true;
            signal.notify_one();
        });
    const auto pumpUntil = [&](auto done) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!done() && std::chrono::steady_clock::now() < end) {
            std::unique_lock<std::mutex> g(lock);
            signal.wait_for(g, 5ms, [&] { return woken; });
            woken = false;
            g.unlock();
            reader.ServeHandOver();
        }
        return done();
    };
    Announce(100);
    EXPECT_TRUE(pumpUntil([&] { return received.size() == 100; }));

    std::printf("UNPLUG\n");
    std::fflush(stdout);
    EXPECT_TRUE(pumpUntil([&] { return port.Status().State == TPortState::Waiting; }));
    EXPECT_EQ(port.Handle(), kInvalidPort);

    std::printf("REPLUG 200\n");
    std::fflush(stdout);
    EXPECT_TRUE(pumpUntil([&] { return received.size() >= 300; }));
    EXPECT_EQ(port.Status().State, TPortState::Connected);
    terminated = true;
    reader.WaitFor();
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(received.size(), 300u);
    for (std::size_t i = 0; i < 300; ++i)
        ASSERT_EQ(received[i], Pattern(i < 100 ? i : i - 100)) << "byte " << i;
}

TEST(Win32PortList, ComOneToNineFirstThenThePresentPorts) {
    const std::vector<TPortEntry> ports = ListPorts();
    ASSERT_GE(ports.size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ports[static_cast<std::size_t>(i)].Name, "COM" + std::to_string(i + 1));
    // Every other port by its bare name too, in number order.
    for (std::size_t i = 9; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i].Name.rfind("COM", 0), 0u) << ports[i].Name;
        EXPECT_LT(std::stoi(ports[i - 1].Name.substr(3)), std::stoi(ports[i].Name.substr(3)));
    }
}

TEST(Win32Settings, TheSettingsFileLivesBesideTheExecutable) {
    const std::filesystem::path exe = ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.extension(), ".exe");
    const std::filesystem::path ini = SettingsFileName();
    EXPECT_EQ(ini.parent_path(), exe.parent_path());
    EXPECT_EQ(ini.stem(), exe.stem());
    EXPECT_EQ(ini.extension(), ".ini");
    // Written and read back, also in a folder whose name is not ASCII.
    TIniFile file(ini);
    file.WriteString("Interface", "Port", "COM5");
    file.WriteInteger("Printer", "Left", -12);
    EXPECT_EQ(TIniFile(ini).ReadString("interface", "port", ""), "COM5");
    EXPECT_EQ(TIniFile(ini).ReadInteger("Printer", "Left", 0), -12);
    if (const wchar_t* folder = _wgetenv(L"LUMETRA_EXPECT_FOLDER")) {
        EXPECT_TRUE(exe.parent_path().filename().wstring() == folder);
    }
    std::filesystem::remove(ini);
}

// A copy the installer put into %LOCALAPPDATA%\Programs counts as installed and
// keeps its settings in the user's folder, though it could write beside itself; a
// copy anywhere else that may write there keeps them beside itself.
TEST(Win32Settings, AnInstalledCopyKeepsItsSettingsInTheUsersFolder) {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    const std::filesystem::path installed =
        std::filesystem::path(local) / L"Programs" / L"lumetra-settings-test Ω";
    const std::filesystem::path portable =
        std::filesystem::temp_directory_path() / L"lumetra-settings-test Ω";
    // A folder whose name only starts like the program folder is not inside it.
    const std::filesystem::path lookalike = std::filesystem::path(local) / L"Programs2";
    const std::filesystem::path perUser = std::filesystem::temp_directory_path() / L"per-user ü";
    for (const auto& folder : {installed, portable, lookalike})
        std::filesystem::create_directories(folder);
    // In another case too, as Explorer may hand the path over.
    std::wstring upper = installed.wstring();
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(std::towupper(c));
    for (const auto& folder : {installed, std::filesystem::path(upper)}) {
        EXPECT_TRUE(InstalledProgramFolder(folder)) << folder;
        EXPECT_EQ(ChooseSettingsFile(folder / L"lumetra-printer.ini", perUser,
                                     InstalledProgramFolder(folder)),
                  perUser / L"lumetra-printer.ini");
    }
    for (const auto& folder : {portable, lookalike}) {
        EXPECT_FALSE(InstalledProgramFolder(folder)) << folder;
        EXPECT_EQ(ChooseSettingsFile(folder / L"lumetra-printer.ini", perUser,
                                     InstalledProgramFolder(folder)),
                  folder / L"lumetra-printer.ini");
    }
    for (const auto& folder : {installed, portable, perUser, lookalike})
        std::filesystem::remove_all(folder);
}

// The installer may put the program into any folder the user chooses; it notes
// the folder as the InstallLocation of the program's Apps & features entry, and a
// copy there is installed too, however the folder is spelt. Other folders, and
// every folder once the entry is gone (uninstalled), are not.
TEST(Win32Settings, ACopyWhereTheInstallerPutItIsInstalledInAnyFolder) {
    const wchar_t* key =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\lumetra-printer";
    // Whatever the prefix holds under the key is put back afterwards.
    std::wstring before(32768, L'\0');
    DWORD bytes = static_cast<DWORD>(before.size() * sizeof(wchar_t));
    const bool hadEntry = ::RegGetValueW(HKEY_CURRENT_USER, key, L"InstallLocation", RRF_RT_REG_SZ,
                                         nullptr, before.data(), &bytes) == ERROR_SUCCESS;
    before.resize(std::wcslen(before.c_str()));
    const std::filesystem::path base = std::filesystem::temp_directory_path() / L"Werkzeuge Ω";
    const std::filesystem::path chosen = base / L"Lumetra", other = base / L"Andere";
    for (const auto& folder : {chosen, other})
        std::filesystem::create_directories(folder);
    const auto note = [&](const std::wstring& location) {
        HKEY entry = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                    &entry, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(entry, L"InstallLocation", 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(location.c_str()),
                                   static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        ::RegCloseKey(entry);
    };
    std::wstring upper = chosen.wstring();
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(std::towupper(c));
    struct TCase {
        const char* Name;
        std::wstring Noted;
    };
    const TCase cases[] = {
        {"as the installer notes it", chosen.wstring()},
        {"with a separator at the end", chosen.wstring() + L"\\"},
        {"in another case", upper},
        {"with forward slashes",
         [&] {
             std::wstring s = chosen.wstring();
             for (wchar_t& c : s)
                 if (c == L'\\')
                     c = L'/';
             return s;
         }()},
    };
    const std::filesystem::path perUser = std::filesystem::temp_directory_path() / L"per-user ü";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        note(c.Noted);
        EXPECT_TRUE(InstalledProgramFolder(chosen));
        EXPECT_EQ(ChooseSettingsFile(chosen / L"lumetra-printer.ini", perUser,
                                     InstalledProgramFolder(chosen)),
                  perUser / L"lumetra-printer.ini");
        EXPECT_FALSE(InstalledProgramFolder(other)) << "a folder beside it";
        EXPECT_FALSE(InstalledProgramFolder(base)) << "the folder above it";
    }
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"InstallLocation");
    EXPECT_FALSE(InstalledProgramFolder(chosen)) << "uninstalled";
    if (hadEntry)
        note(before);
    else
        ::RegDeleteKeyW(HKEY_CURRENT_USER, key);
    std::filesystem::remove_all(base);
    std::filesystem::remove_all(perUser);
}
