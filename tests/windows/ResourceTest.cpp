// The resources Windows shows for our programs, read back from the built .exe
// files through the Win32 API: the version under Properties > Details (the
// project's version, the same that --version prints) and the window's icon, which
// Explorer and the task bar show.
#include "ProjectInfo.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// The programs built in this tree, as Windows paths ';'-separated.
std::vector<std::string> Programs() {
    std::vector<std::string> list;
    std::string all = LUMETRA_RESOURCE_PROGRAMS;
    for (std::size_t start = 0; start <= all.size();) {
        const std::size_t end = all.find(';', start);
        const std::string item = all.substr(start, end - start);
        if (!item.empty())
            list.push_back(item);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return list;
}

std::string VersionString(const std::string& program, const char* key) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(program.c_str(), &ignored);
    if (size == 0)
        return "(no version resource)";
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(program.c_str(), 0, size, data.data()))
        return "(unreadable version resource)";
    void* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueA(data.data(), path.c_str(), &value, &length) || length == 0)
        return "(no " + std::string(key) + ")";
    return static_cast<const char*>(value);
}

} // namespace

TEST(WindowsResources, EveryProgramCarriesTheProjectVersion) {
    const auto programs = Programs();
    ASSERT_FALSE(programs.empty());
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        EXPECT_EQ(VersionString(program, "ProductVersion"), lumetra::kVersion);
        EXPECT_EQ(VersionString(program, "FileVersion"), lumetra::kVersion);
    }
}

#ifdef LUMETRA_WINDOW_PROGRAM
// Only where the window is built (with Qt for Windows).
TEST(WindowsResources, TheWindowCarriesItsIcon) {
    const std::string window = LUMETRA_WINDOW_PROGRAM;
    HMODULE module = LoadLibraryExA(window.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << window;
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14)), nullptr)
        << "no icon group 1 (RT_GROUP_ICON)";
    FreeLibrary(module);
    EXPECT_GE(ExtractIconExA(window.c_str(), -1, nullptr, nullptr, 0), 1u);
}
#endif
