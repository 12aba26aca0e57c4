/*
 * Reads and writes single keys of an INI file while keeping its other lines, their order and its
 * comments. Each call loads the file afresh, Locate finds the section and key among its lines, and
 * a read then takes the value out of that line. A write changes or adds lines in memory and has
 * ReplaceFile swap the whole file in one step, so a failed write leaves the old settings in place.
 * The executable's path supplies the usual name of the file.
 */
#include "IniFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lumetra {

namespace {

// '\n' is left out because Load has already split the text at it.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts are needed because tolower is undefined for negative values, which a
               // plain char can hold for bytes above 127.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The file as lines, with what is needed to write it back the way it was.
struct TIniText {
    std::vector<std::string> Lines;
    bool Bom = false;
    bool CrLf = false;
    // True by default, so that a file made from nothing ends with a newline.
    bool FinalNewline = true;
};

// A missing file gives a text without lines, which reads as having no keys and lets a write create
// the file.
TIniText Load(const std::filesystem::path& name) {
    TIniText text;
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return text;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string_view view(data);
    if (view.substr(0, 3) == "\xEF\xBB\xBF") {
        text.Bom = true;
        view.remove_prefix(3);
    }
    if (view.empty())
        return text;
    const std::size_t firstNewline = view.find('\n');
    // The first line end decides for the whole file: one with mixed ends is written back with that
    // kind throughout.
    text.CrLf = firstNewline != std::string_view::npos && firstNewline > 0 &&
                view[firstNewline - 1] == '\r';
    text.FinalNewline = view.back() == '\n';
    std::size_t start = 0;
    // A newline at the end adds no empty line: "a\nb\n" and "a\nb" both give two lines, and only
    // FinalNewline tells them apart.
    while (start < view.size()) {
        std::size_t end = view.find('\n', start);
        if (end == std::string_view::npos)
            end = view.size();
        std::string_view line = view.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        text.Lines.emplace_back(line);
        start = end + 1;
    }
    return text;
}

// What follows the bracket is ignored, so "[Port] ; main" names the section Port. A line without a
// closing bracket is no header.
std::optional<std::string> SectionName(const std::string& line) {
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    const std::size_t close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return Trim(std::string_view(t).substr(1, close - 1));
}

// Only ';' starts a comment; "#a=b" counts as a line with the key "#a".
bool IsComment(const std::string& line) {
    const std::string t = Trim(line);
    return !t.empty() && t.front() == ';';
}

// Key of a key=value line, or nothing.
std::optional<std::string> KeyName(const std::string& line) {
    if (IsComment(line) || SectionName(line))
        return std::nullopt;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return Trim(std::string_view(line).substr(0, eq));
}

struct TLocation {
    std::optional<std::size_t> Section; // line of the section header
    std::optional<std::size_t> Key;     // line of the key
    std::size_t InsertAt = 0;           // where a new key of the section goes
};

// The first matching key wins over later duplicates, and any header after the section's own ends
// the search.
TLocation Locate(const TIniText& text, const std::string& section, const std::string& key) {
    TLocation where;
    bool inSection = false;
    for (std::size_t i = 0; i < text.Lines.size(); ++i) {
        const std::string& line = text.Lines[i];
        if (const auto name = SectionName(line)) {
            if (inSection)
                break; // the first matching section is the one that counts
            inSection = SameText(*name, section);
            if (inSection) {
                where.Section = i;
                where.InsertAt = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        // Follows the last line that is not blank, so a new key lands before the gap in front of
        // the next section. With "[A]", "x=1", "", "[B]" a new key of A goes in at index 2.
        if (!Trim(line).empty())
            where.InsertAt = i + 1;
        if (const auto name = KeyName(line); name && SameText(*name, key)) {
            where.Key = i;
            return where;
        }
    }
    return where;
}

// Expects a line that holds '=' and splits at the first one, so a value may contain more of them.
// One matching pair of quotes is removed, which lets a value keep blanks at its ends; a lone quote
// stays.
std::string ValueOf(const std::string& line) {
    std::string value = Trim(std::string_view(line).substr(line.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// Writes `data` to a new file beside `target`, flushes it to the disk and renames
// it over `target`. False on any failure, with the target untouched.
bool ReplaceFile(const std::filesystem::path& target, const std::string& data) {
    std::random_device seed;
    // The new file lies in the target's own folder because a rename can replace a file in one step
    // only within one file system.
    std::filesystem::path temp = target;
    temp += ".tmp" + std::to_string(seed() % 1000000u);
#ifdef _WIN32
    FILE* f = _wfopen(temp.c_str(), L"wbx");
#else
    FILE* f = nullptr;
    // O_EXCL, like the x in the Windows mode, makes the open fail when the name is already taken,
    // so another writer's temporary file is not overwritten.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0)
        f = ::fdopen(fd, "wb");
#endif
    if (!f)
        return false;
    // fflush has to come before the sync, which acts on the descriptor and knows nothing of data
    // still in the stdio buffer.
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0;
#ifdef _WIN32
    ok = ok && _commit(_fileno(f)) == 0;
#else
    // The data must reach the disk before the rename; otherwise a power cut could leave the
    // target's name on an incomplete file.
    ok = ok && ::fsync(::fileno(f)) == 0;
#endif
    // fclose stands first so that it runs even when an earlier step failed. It can itself report a
    // write error, and Windows does not rename a file held open this way.
    ok = std::fclose(f) == 0 && ok;
#ifdef _WIN32
    ok = ok && ::MoveFileExW(temp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
#endif
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
    }
    return ok;
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A line break inside a value would begin a new line, which the next read could take for a key or
// a section header. Each such character becomes one space, so "\r\n" gives two.
std::string OneLine(const std::string& s) {
    std::string out = s;
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return out;
}

} // namespace

// Accepts an optional sign, then decimal digits or hexadecimal after "$" or "0x": "-$10" is -16.
// `value` is written only on success.
bool ParseIniInteger(const std::string& text, std::int32_t& value) {
    std::string_view s(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return false;
    std::int64_t result = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        result = result * base + digit;
        // Checked after each digit, so the 64-bit sum cannot overflow however long the text is.
        if (result > 0x100000000LL)
            return false;
    }
    if (negative)
        result = -result;
    // Hexadecimal may spell a negative number by its 32-bit pattern ($FFFFFFFF is -1).
    if (base == 16 && !negative && result > INT32_MAX && result <= UINT32_MAX)
        result -= 0x100000000LL;
    // The range is tested after the sign is applied, so "-2147483648" is accepted while
    // "2147483648" is not.
    if (result < INT32_MIN || result > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(result);
    return true;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    const TIniText text = Load(FFileName);
    const TLocation where = Locate(text, section, key);
    // A key that is present with an empty value gives the empty string; the default is only for a
    // missing key.
    return where.Key ? ValueOf(text.Lines[*where.Key]) : defaultValue;
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                                   std::int32_t defaultValue) const {
    std::int32_t value = defaultValue;
    // The empty default does not parse, so a missing key, an empty value and text such as "9600x"
    // all end in defaultValue.
    return ParseIniInteger(ReadString(section, key, ""), value) ? value : defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    TIniText text = Load(FFileName);
    const TLocation where = Locate(text, section, key);
    const std::string line = OneLine(key) + "=" + OneLine(value);
    if (where.Key) {
        // Keep the key as the file spells it.
        const std::string& old = text.Lines[*where.Key];
        // Blanks around '=' are not kept: "Baud = 9600" becomes "Baud=19200". `old` refers to the
        // line being replaced, which works because the new text is complete before it is assigned.
        text.Lines[*where.Key] =
            Trim(std::string_view(old).substr(0, old.find('='))) + "=" + OneLine(value);
    } else if (where.Section) {
        text.Lines.insert(text.Lines.begin() + static_cast<std::ptrdiff_t>(where.InsertAt), line);
    } else {
        // Sets the new section off with an empty line, unless the file is empty or already ends in
        // one.
        if (!text.Lines.empty() && !Trim(text.Lines.back()).empty())
            text.Lines.emplace_back();
        std::string header(1, '[');
        header.append(OneLine(section)).push_back(']');
        text.Lines.push_back(std::move(header));
        text.Lines.push_back(line);
        text.FinalNewline = true;
    }
    std::string data = text.Bom ? "\xEF\xBB\xBF" : "";
    const char* eol = text.CrLf ? "\r\n" : "\n";
    for (std::size_t i = 0; i < text.Lines.size(); ++i) {
        data += text.Lines[i];
        // The last line gets its end only if the file had one.
        if (i + 1 < text.Lines.size() || text.FinalNewline)
            data += eol;
    }
    // The caller learns of a failed write only through this exception.
    if (!ReplaceFile(FFileName, data))
        throw TIniWriteError("Unable to write to " + PathText(FFileName));
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key,
                            std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

std::filesystem::path ExecutablePath() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        // When the buffer is too small the call returns its full size, so only a smaller count
        // means the whole path has arrived; otherwise the loop doubles the buffer and asks again.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
#endif
}

// Puts the settings beside the program under its own name: /opt/x/lumetra-printer gives
// /opt/x/lumetra-printer.ini, and an .exe ending is replaced.
std::filesystem::path SettingsFileName() {
    std::filesystem::path name = ExecutablePath();
    name.replace_extension(".ini");
    return name;
}

} // namespace lumetra
