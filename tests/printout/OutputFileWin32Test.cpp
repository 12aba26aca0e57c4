// The shared output writer on Windows: a file is replaced, a device is written
// directly and stays a device, what cannot be written is refused, and writing
// without waiting gives every byte.
#include "printout/OutputFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::wstring> Names(const fs::path& dir) {
    std::set<std::wstring> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().wstring());
    return names;
}

} // namespace

TEST(OutputFileWin32, FilesAreReplacedDevicesWrittenAndTheRestRefused) {
    // A folder whose name is not ASCII, as a user's may be.
    const fs::path dir = fs::temp_directory_path() / L"lumetra-ausgabe-\u00df";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / L"b\u00e9b\u00e9.txt";

    WriteOutputFile(file, std::string("first"));
    EXPECT_EQ(Contents(file), "first");
    WriteOutputFile(file, std::string("second"));
    EXPECT_EQ(Contents(file), "second");
    EXPECT_EQ(Names(dir), std::set<std::wstring>{file.filename().wstring()});

    // By name, as Qt's PDF printer writes.
    {
        TOutputFile out(file);
        std::ofstream(out.StagingName(), std::ios::binary) << "third";
        out.Commit();
    }
    EXPECT_EQ(Contents(file), "third");
    EXPECT_EQ(Names(dir), std::set<std::wstring>{file.filename().wstring()});

    // The null device, in any folder and with any extension, is written, not replaced.
    for (const fs::path& device : {fs::path(L"NUL"), dir / L"nul.png", fs::path(L"\\\\.\\NUL")}) {
        SCOPED_TRACE(device.string());
        WriteOutputFile(device, std::string("nothing"));
        TOutputFile byName(device);
        std::ofstream(byName.StagingName(), std::ios::binary) << "nothing";
        byName.Commit();
    }
    EXPECT_EQ(Names(dir), std::set<std::wstring>{file.filename().wstring()});

    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(WriteOutputFile(file, std::string("fourth")), TOutputError);
    EXPECT_EQ(Contents(file), "third");
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_THROW(WriteOutputFile(dir, std::string("x")), TOutputError);
    EXPECT_THROW(WriteOutputFile(dir / L"none" / L"x.txt", std::string("x")), TOutputError);
    fs::remove_all(dir);
}

// Written as the window writes, without waiting (WriteSome, CommitSome; on
// Windows they wait as Write and Commit do): a named pipe's reader gets every
// byte, given whole or put in place from the staging file piece by piece, and a
// file takes everything at once.
TEST(OutputFileWin32, WritingWithoutWaitingGivesEveryByte) {
    std::string data;
    for (int i = 0; data.size() < 300000; ++i)
        data += "line " + std::to_string(i) + "\n";
    for (const bool byName : {false, true}) {
        SCOPED_TRACE(byName ? "by name" : "bytes");
        const std::wstring name = L"\\\\.\\pipe\\lumetra-output-" +
                                  std::to_wstring(::GetCurrentProcessId()) +
                                  (byName ? L"-n" : L"-b");
        const HANDLE pipe =
            ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                               1 << 16, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
        std::string received;
        std::thread reader([&] {
            ::ConnectNamedPipe(pipe, nullptr); // or the writer came first
            char buffer[65536];
            DWORD n = 0;
            while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
                received.append(buffer, n);
        });
        {
            TOutputFile out{fs::path(name)};
            if (byName)
                std::ofstream(out.StagingName(), std::ios::binary) << data;
            else
                EXPECT_EQ(out.WriteSome(data.data(), data.size()), data.size());
            EXPECT_TRUE(out.CommitSome());
        }
        reader.join();
        ::CloseHandle(pipe);
        EXPECT_TRUE(received == data) << received.size() << " bytes, not " << data.size();
    }
    const fs::path file = fs::temp_directory_path() / L"lumetra-without-waiting.txt";
    {
        TOutputFile out(file);
        EXPECT_EQ(out.WriteSome(data.data(), data.size()), data.size());
        EXPECT_EQ(out.WaitHandle(), -1);
        EXPECT_TRUE(out.CommitSome());
    }
    EXPECT_TRUE(Contents(file) == data);
    fs::remove(file);
}
