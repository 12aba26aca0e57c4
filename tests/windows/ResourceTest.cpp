// The resources Windows shows for our programs, read back from the built .exe
// files through the Win32 API: the version under Properties > Details (the
// project's version, the same that --version prints) and the window's icon, which
// Explorer and the task bar show.
#include "ProjectInfo.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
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
        EXPECT_EQ(VersionString(program, "CompanyName"), "The lumetra-printer developers");
        EXPECT_NE(VersionString(program, "FileDescription").rfind("(no ", 0), 0u);
    }
}

// The manifest the loader reads (type 24, id 1) says what the programs need of
// Windows: UTF-8 as the code page of the narrow calls, per-monitor DPI awareness,
// long paths, the systems they were made for, and version 6 of the common
// controls, which the system's dialogs (print, save) need to look as the system
// does: the loader finds that version for the manifest, exactly as spelt.
TEST(WindowsResources, EveryProgramCarriesItsManifest) {
    for (const std::string& program : Programs()) {
        SCOPED_TRACE(program);
        HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
        const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
        ASSERT_NE(found, nullptr) << "no manifest";
        const HGLOBAL loaded = LoadResource(module, found);
        const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                                   SizeofResource(module, found));
        FreeLibrary(module);
        for (const char* wanted :
             {"<activeCodePage "
              "xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<",
              ">PerMonitorV2</dpiAwareness>", ">true</longPathAware>",
              "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", "level=\"asInvoker\"",
              "name=\"Microsoft.Windows.Common-Controls\""})
            EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
        // The common controls the program gets with its manifest: version 6, from
        // the system's side-by-side store, not the old ones of the system folder.
        ACTCTXA context{};
        context.cbSize = sizeof context;
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.lpSource = program.c_str();
        context.lpResourceName = MAKEINTRESOURCEA(1);
        const HANDLE activation = CreateActCtxA(&context);
        ASSERT_NE(activation, INVALID_HANDLE_VALUE) << "the loader refuses the manifest";
        ULONG_PTR cookie = 0;
        ASSERT_TRUE(ActivateActCtx(activation, &cookie));
        const HMODULE controls = LoadLibraryA("comctl32.dll");
        DeactivateActCtx(0, cookie);
        ReleaseActCtx(activation);
        ASSERT_NE(controls, nullptr);
        char path[MAX_PATH * 2] = {};
        GetModuleFileNameA(controls, path, sizeof path - 1);
        std::string from = path;
        for (char& c : from)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(from.find("\\winsxs\\"), std::string::npos) << from;
        EXPECT_NE(from.find("microsoft.windows.common-controls_6595b64144ccf1df_6."),
                  std::string::npos)
            << from;
        FreeLibrary(controls);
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
