// libFuzzer target: the settings file. Any bytes as the file; then one value is
// written and the file read back: the value must come back as written, every
// other setting must read as before, and nothing may crash or leak on the way.
// The input is the file, then (after the last 0 byte) the section, key and value
// to write, separated by 1 bytes.
#include "core/IniFile.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace lumetra;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// The blanks the file format trims around names and values.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Trimmed(std::string s, bool quotes) {
    const auto trim = [&](char c) { return IsBlank(c) || (quotes && (c == '"' || c == '\'')); };
    while (!s.empty() && trim(s.front()))
        s.erase(s.begin());
    while (!s.empty() && trim(s.back()))
        s.pop_back();
    return s;
}

// Keeps the characters a section or key name can hold without meaning something
// else in the file ('[', ']', '=', ';'), and no blanks at the ends. A line end
// in a name or value is written as a blank, so that it stays on one line.
std::string Name(std::string_view s) {
    std::string out;
    for (const char c : s)
        if (c != '[' && c != ']' && c != '=' && c != ';' && c != '\0')
            out += c == '\n' || c == '\r' ? ' ' : c;
    out = Trimmed(out, false);
    return out.empty() ? "Key" : out;
}

// A value as it reads back: no line ends, no blanks or quotes at the ends.
std::string Value(std::string_view s) {
    std::string out;
    for (const char c : s)
        if (c != '\0')
            out += c == '\n' || c == '\r' ? ' ' : c;
    return Trimmed(out, true);
}

struct TScratchFile {
    explicit TScratchFile(std::filesystem::path path) : Path(std::move(path)) {}
    ~TScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(Path, ignored);
    }
    std::filesystem::path Path;
};

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.rfind('\0');
    const std::string_view file = input.substr(0, split == std::string_view::npos ? size : split);
    std::vector<std::string_view> parts;
    if (split != std::string_view::npos) {
        std::string_view rest = input.substr(split + 1);
        for (std::size_t at; (at = rest.find('\1')) != std::string_view::npos;) {
            parts.push_back(rest.substr(0, at));
            rest.remove_prefix(at + 1);
        }
        parts.push_back(rest);
    }
    const std::string section = Name(parts.size() > 0 ? parts[0] : "Interface");
    const std::string key = Name(parts.size() > 1 ? parts[1] : "Port");
    const std::string value = Value(parts.size() > 2 ? parts[2] : "COM3");

    // In the run's temporary folder (the build tree under ctest), removed at exit.
    static const TScratchFile scratch(
        std::filesystem::temp_directory_path() /
        ("lumetra-settings-fuzz-" + std::to_string(::getpid()) + ".ini"));
    const std::filesystem::path& path = scratch.Path;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;

    // The settings the window reads, and the one being written.
    std::vector<std::pair<std::string, std::string>> probes = {
        {"Interface", "Port"}, {"Interface", "Baud"}, {"Interface", "Buffer"}, {"Printer", "Left"},
        {"Printer", "Top"},    {"History", "Limit"},  {section, "Other"},      {"Other", key}};
    std::vector<std::string> before;
    {
        const TIniFile ini(path);
        for (const auto& [s, k] : probes) {
            before.push_back(ini.ReadString(s, k, "\x01missing"));
            std::int32_t ignored = ini.ReadInteger(s, k, -1);
            (void)ignored;
        }
    }
    {
        TIniFile ini(path);
        ini.WriteString(section, key, value);
    }
    const TIniFile after(path);
    Check(after.ReadString(section, key, "\x01missing") == value);
    for (std::size_t i = 0; i < probes.size(); ++i)
        if (!(SameName(probes[i].first, section) && SameName(probes[i].second, key)))
            Check(after.ReadString(probes[i].first, probes[i].second, "\x01missing") == before[i]);
    return 0;
}
