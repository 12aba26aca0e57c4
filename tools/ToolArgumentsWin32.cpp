/*
 * Splits the process's wide command line and converts each argument to UTF-8, using argv only when
 * the split fails.
 */
#include "ToolArguments.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>

namespace lumetra::tool {

namespace {

std::string Utf8(const wchar_t* text) {
    // Length -1 makes the count include the terminator: "ab" gives 3, an empty text 1, a failure
    // 0.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back(); // the terminator
    return out;
}

} // namespace

std::vector<std::string> ToolArguments(int argc, char** argv) {
    // Messages are UTF-8; a console shows them so once told.
    ::SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    // The wide strings lie in the single block that LocalFree releases, so they are converted
    // first.
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

} // namespace lumetra::tool
