// The settings file: a plain INI text file read and written like the platform's
// profile functions. Sections and keys match without regard to case; values are
// trimmed of surrounding blanks (and of one pair of enclosing quotes).
//
// The file is read once, when the object is made; every write reads it once more
// and writes it back at once without losing anything else in it: other sections
// and keys, comments, blank lines, the order of lines, and the exact bytes
// (line ends, stray control bytes) of every line the write does not change. New
// lines end as the file's first line does; in a new (or one-line) file, as the
// system's text does: CR LF on Windows, LF elsewhere.
//
// A file that exists but cannot be read (no permission, a folder, a pipe, larger
// than kMaxIniFileSize) reads as empty and is never written: a write would lose
// what is in it. Writing follows symbolic links (not another user's link in a
// shared sticky folder, which the system would not follow either), keeps the
// file's mode and owner, refuses a read-only file, and goes through a new file
// renamed over the old one where it can (so a crash or a full disk never leaves
// a truncated file), else in place (a writable file in a folder that is not).
//
// Used on the UI thread by the main window; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumetra {

// An INI file larger than this is damaged, not settings: it is treated as unreadable.
inline constexpr std::size_t kMaxIniFileSize = 4u << 20;

// "Unable to write to <file name>"
struct TIniWriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TIniFile {
  public:
    // Reads the file.
    explicit TIniFile(std::filesystem::path fileName);

    const std::filesystem::path& FileName() const { return FFileName; }
    // Why the file could not be read ("permission denied", "it is a folder" …);
    // empty when it was read or does not exist. A file that could not be read is
    // never written.
    const std::string& ReadProblem() const { return FReadProblem; }
    // What the window tells the user when the file could not be read; empty when
    // it was.
    std::string ReadProblemNotice() const;

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal, or hexadecimal after "$", "0x" or "0X"; anything else (or a value
    // outside 32 bits) gives the default.
    std::int32_t ReadInteger(const std::string& section, const std::string& key,
                             std::int32_t defaultValue) const;

    // Throw TIniWriteError when the file cannot be written (or could not be read).
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

    // One line of the file: its text and the exact bytes that ended it.
    struct TLine {
        std::string Text;
        std::string End; // "\n", "\r\n", "" for a last line without one, …
    };

  private:
    std::filesystem::path FFileName;
    std::string FReadProblem;
    std::vector<TLine> FLines;
};

// Parses an integer the way ReadInteger does; false when it does not parse.
bool ParseIniInteger(const std::string& text, std::int32_t& value);

// The running program's own file, asked of the operating system.
std::filesystem::path ExecutablePath();
// The executable's path with its extension replaced by (or, without one, given)
// ".ini".
std::filesystem::path SettingsFileName();
// Whether the program in `folder` is installed rather than a copy run from where
// it was built or unpacked: the folder is an install prefix's program folder (its
// name is the installed programs' folder, "bin", and the prefix holds our
// documentation folder, share/doc/lumetra-printer: the package, `cmake --install`
// into any prefix) or lies in one of the system's own folders (/usr, /opt; on
// Windows the Program Files and Windows folders) or, on Windows, is the folder our
// installer put it in (any folder the user chose: the InstallLocation of its
// Apps & features entry) or lies in the user's own program folder
// (%LOCALAPPDATA%\Programs), where the installer puts it by default.
bool InstalledProgramFolder(const std::filesystem::path& folder);
// Where the program keeps its settings (and, beside them, its history): for an
// installed program (`installed`), always the file of the same name in
// `perUserFolder`, whoever runs it, root too, and whatever lies beside the program;
// for a copy run from its build tree or an unpacked folder, `besideExecutable`
// when that file exists (whatever it is) or its folder may be written, else the
// per-user file. The per-user folder is created if missing; without one (no home)
// the file beside the program is used.
std::filesystem::path ChooseSettingsFile(const std::filesystem::path& besideExecutable,
                                         const std::filesystem::path& perUserFolder,
                                         bool installed = false);

// `text` cut in the middle to at most about `maxBytes` bytes (at a UTF-8 character
// boundary, with "…" where it was cut), so that an overlong name cannot make a
// message unreadable.
std::string ShortenForMessage(const std::string& text, std::size_t maxBytes = 400);

} // namespace lumetra
