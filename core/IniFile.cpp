/*
 * Holds a settings file as a list of lines, each kept with its own line end, and finds entries by
 * scanning that list. Lookups use the lines loaded by the constructor. A write loads the file
 * afresh, changes or inserts lines in that copy, saves the joined text and only then makes the
 * copy the object's own. A failed load leaves a reason in FReadProblem, after which lookups give
 * their defaults and writes throw. The free functions near the end choose where the settings file
 * lies and shorten long names for messages.
 */
#include "IniFile.h"

#include "IniFilePlatform.h"
#include "printout/OutputFile.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace lumetra {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A carriage return counts as a blank because SplitLines can leave a stray one in a line's text; a
// line feed never gets there.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view TrimView(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool SameText(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal is given no end for b and would otherwise
    // read past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

using TLine = TIniFile::TLine;

// Splits the file into lines that give back its bytes exactly when joined: each
// line's end holds its "\n" and the one "\r" before it, if any.
std::vector<TLine> SplitLines(std::string_view data) {
    std::vector<TLine> lines;
    std::size_t start = 0;
    // Data ending in "\n" gives no extra empty line: "a\n" is one line, and empty data gives none.
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        std::size_t next = end == std::string_view::npos ? data.size() : end + 1;
        std::size_t textEnd = end == std::string_view::npos ? data.size() : end;
        // Only a "\r" directly before a "\n" joins the line end. "a\r\r\n" keeps "a\r" as text,
        // and a last line "a\r" without "\n" keeps its "\r" too.
        if (textEnd > start && data[textEnd - 1] == '\r' && end != std::string_view::npos)
            --textEnd;
        lines.push_back({std::string(data.substr(start, textEnd - start)),
                         std::string(data.substr(textEnd, next - textEnd))});
        start = next;
    }
    return lines;
}

std::string JoinLines(const std::vector<TLine>& lines) {
    std::string data;
    for (const TLine& line : lines)
        data.append(line.Text).append(line.End);
    return data;
}

// The text of a line as the parser sees it: the first line without its byte-order mark.
std::string_view Visible(const std::vector<TLine>& lines, std::size_t i) {
    // The mark is hidden only from the view, so it stays in Text and is written back. The view
    // points into the line and is good only while that line is unchanged.
    std::string_view text = lines[i].Text;
    if (i == 0 && text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    return text;
}

std::optional<std::string_view> SectionName(std::string_view line) {
    const std::string_view t = TrimView(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    // What follows the first "]" is ignored, so "[A] x" names section A. "[]" is a header with an
    // empty name, while "[A" is no header at all.
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return TrimView(t.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
    const std::string_view t = TrimView(line);
    return !t.empty() && t.front() == ';';
}

// Key of a key=value line, or nothing.
std::optional<std::string_view> KeyName(std::string_view line) {
    // Comments and headers are ruled out before looking for "=", so ";Port=1" is no key and
    // "[a]=b" is a header.
    if (IsComment(line) || SectionName(line))
        return std::nullopt;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return TrimView(line.substr(0, eq));
}

// Indices into the list of lines. InsertAt means something only when Section is set.
struct TLocation {
    std::optional<std::size_t> Section; // line of the section header
    std::optional<std::size_t> Key;     // line of the key
    std::size_t InsertAt = 0;           // where a new key of the section goes
};

// Walks the lines once, tracking whether it is inside the wanted section, and stops at the first
// matching key, so a later duplicate has no effect.
TLocation Locate(const std::vector<TLine>& lines, std::string_view section, std::string_view key) {
    TLocation where;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = Visible(lines, i);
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
        // Blank lines do not move the insertion point, so a new key lands before the gap that
        // precedes the next section. With "[A]", "x=1", "", "[B]", InsertAt goes to 1, then 2, and
        // stays there.
        if (!TrimView(line).empty())
            where.InsertAt = i + 1;
        if (const auto name = KeyName(line); name && SameText(*name, key)) {
            where.Key = i;
            return where;
        }
    }
    return where;
}

// Expects a line that KeyName accepted, so there is an "=". Quotes go after trimming, which lets a
// quoted value keep its outer blanks; a single lone quote stays as it is.
std::string ValueOf(std::string_view line) {
    std::string_view value = TrimView(line.substr(line.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// The text is UTF-8 on each platform, which ShortenForMessage relies on to cut between characters.
std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A line break inside a key, value or section name would become a separate line at the next read,
// so "a\nb" is written as "a b".
std::string OneLine(std::string_view s) {
    std::string out(s);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return out;
}

// The line end new lines get: the file's first one, else the system's own (a
// new file on Windows reads well in Notepad as it does elsewhere).
std::string NewLineEnd(const std::vector<TLine>& lines) {
    for (const TLine& line : lines)
        if (!line.End.empty())
            return line.End == "\r\n" ? "\r\n" : "\n";
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

platform::TFileRead ReadSettingsFile(const std::filesystem::path& name) {
    platform::TFileRead read = platform::ReadWholeFile(name, kMaxIniFileSize);
    // ReadBounded may return one byte more than the limit when the file grew while being read;
    // that extra byte is how it shows here.
    if (read.Result == platform::TFileRead::Read && read.Data.size() > kMaxIniFileSize) {
        read.Result = platform::TFileRead::Failed;
        read.Reason = "it is larger than " + std::to_string(kMaxIniFileSize >> 20) + " MB";
        read.Data.clear();
    }
    return read;
}

} // namespace

// On failure value is left untouched. Blanks are not skipped, so the text must come trimmed, as
// ValueOf gives it.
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
    // A sign or prefix without digits, such as "-", "$" or "0x", is refused.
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
        // Checked after each digit, so that the 64-bit result cannot overflow however long the
        // text is.
        if (result > 0x100000000LL)
            return false;
    }
    if (negative)
        result = -result;
    // Hexadecimal may spell a negative number by its 32-bit pattern ($FFFFFFFF is -1).
    if (base == 16 && !negative && result > INT32_MAX && result <= UINT32_MAX)
        result -= 0x100000000LL;
    // The sign is applied in 64 bits first, so "-2147483648" passes while "2147483648" fails.
    // "$80000000" has already become -2147483648, but "-$FFFFFFFF" is out of range.
    if (result < INT32_MIN || result > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(result);
    return true;
}

TIniFile::TIniFile(std::filesystem::path fileName) : FFileName(std::move(fileName)) {
    const platform::TFileRead read = ReadSettingsFile(FFileName);
    // A missing file is no problem: it comes with empty data and so gives no lines.
    if (read.Result == platform::TFileRead::Failed)
        FReadProblem = read.Reason.empty() ? "it cannot be read" : read.Reason;
    else
        FLines = SplitLines(read.Data);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    const TLocation where = Locate(FLines, section, key);
    // A key that is present with nothing after "=" gives an empty string, not the default.
    return where.Key ? ValueOf(Visible(FLines, *where.Key)) : defaultValue;
}

std::string TIniFile::ReadProblemNotice() const {
    if (FReadProblem.empty())
        return {};
    return "Settings not read (" + FReadProblem +
           "), defaults in use: " + ShortenForMessage(PathText(FFileName));
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                                   std::int32_t defaultValue) const {
    std::int32_t value = defaultValue;
    // A missing key reads as "", which does not parse and so gives the default as well.
    return ParseIniInteger(ReadString(section, key, ""), value) ? value : defaultValue;
}

// Works on a local copy of the lines until the file is saved, so a throw at any step leaves the
// object as it was.
void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    const std::string failure = "Unable to write to " + ShortenForMessage(PathText(FFileName));
    if (!FReadProblem.empty())
        throw TIniWriteError(failure);
    // What is in the file now, which may have changed since it was read.
    const platform::TFileRead read = ReadSettingsFile(FFileName);
    if (read.Result == platform::TFileRead::Failed)
        throw TIniWriteError(failure);
    std::vector<TLine> lines = SplitLines(read.Data);
    const std::string eol = NewLineEnd(lines);
    const TLocation where = Locate(lines, section, key);
    const std::string line = OneLine(key) + "=" + OneLine(value);
    if (where.Key) {
        // Everything up to the "=" stays as the file spells it, and so do the
        // blanks (a stray carriage return among them) after the value.
        std::string& old = lines[*where.Key].Text;
        std::size_t trailing = old.size();
        // Stops just after the "=", so an all-blank value is not eaten into the key. Writing b
        // over "Port = a  " gives "Port =b  ".
        while (trailing > old.find('=') + 1 && IsBlank(old[trailing - 1]))
            --trailing;
        old = old.substr(0, old.find('=') + 1) + OneLine(value) + old.substr(trailing);
    } else {
        auto insertAt = lines.end();
        if (where.Section) {
            insertAt = lines.begin() + static_cast<std::ptrdiff_t>(where.InsertAt);
        } else {
            // Sets a new section off from the text before it. If the last line had no end, this
            // element's eol ends it, so the header still starts on its own line.
            if (!lines.empty() && !TrimView(Visible(lines, lines.size() - 1)).empty())
                lines.push_back({"", eol});
            std::string header(1, '['); // built up, not with +, which GCC 12 warns of wrongly
            header.append(OneLine(section)).push_back(']');
            lines.push_back({std::move(header), eol});
            // Taken again because push_back may have moved the lines and made the earlier iterator
            // invalid.
            insertAt = lines.end();
        }
        // The line before a new one must end.
        if (insertAt != lines.begin() && std::prev(insertAt)->End.empty())
            std::prev(insertAt)->End = eol;
        lines.insert(insertAt, {line, eol});
    }
    try {
        WriteOutputFile(FFileName, JoinLines(lines));
    } catch (const TOutputError&) {
        throw TIniWriteError(failure);
    }
    // Later lookups therefore also see what others changed in the file since it was loaded.
    FLines = std::move(lines);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key,
                            std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

std::filesystem::path SettingsFileName() {
    std::filesystem::path name = ExecutablePath();
    name.replace_extension(".ini");
    return name;
}

bool InstalledProgramFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // The folder must come without a trailing slash, since filename() would then be empty. With
    // the error argument, a failed directory check counts as no instead of throwing.
    return platform::InSystemFolder(folder) || platform::InstalledForUser(folder) ||
           (folder.filename() == LUMETRA_PROGRAM_FOLDER &&
            std::filesystem::is_directory(folder.parent_path() / LUMETRA_DOC_FOLDER, error));
}

std::filesystem::path ChooseSettingsFile(const std::filesystem::path& besideExecutable,
                                         const std::filesystem::path& perUserFolder,
                                         bool installed) {
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link counts as an existing file. If
    // the status cannot be had, error is set and the folder's writability decides.
    const bool exists = std::filesystem::symlink_status(besideExecutable, error).type() !=
                        std::filesystem::file_type::not_found;
    if (perUserFolder.empty() ||
        (!installed &&
         ((exists && !error) || platform::FolderWritable(besideExecutable.parent_path()))))
        return besideExecutable;
    std::filesystem::create_directories(perUserFolder, error); // a failure shows at the write
    return perUserFolder / besideExecutable.filename();
}

std::string ShortenForMessage(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    const auto isContinuation = [&](std::size_t i) {
        return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    // For 1000 bytes and a limit of 400, head is 133 and tail 733, which keeps 133 + 267 bytes
    // plus 3 for the ellipsis. Head then moves back and tail forward, so character boundaries only
    // shorten the result.
    std::size_t head = maxBytes / 3, tail = text.size() - (maxBytes - head);
    while (head > 0 && isContinuation(head))
        --head;
    while (isContinuation(tail))
        ++tail;
    return text.substr(0, head) + "\u2026" + text.substr(tail);
}

} // namespace lumetra
