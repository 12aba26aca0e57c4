// The shared output writer on Windows: a file is replaced, a device is written
// directly and stays a device, and what cannot be written is refused.
#include "printout/OutputFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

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
