// The settings file: a plain INI text file read and written like the platform's
// profile functions. Sections and keys match without regard to case; values are
// trimmed of surrounding blanks (and of one pair of enclosing quotes).
//
// Every call reads the file afresh, and every write rewrites it at once without
// losing anything else in it: other sections and keys, comments, blank lines and
// the order of lines all survive. The new file is written beside the old one and
// renamed over it, so a crash or a full disk never leaves a truncated file.
// Files that are not text at all read as far as they parse; the rest defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace lumetra {

// "Unable to write to <file name>"
struct TIniWriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TIniFile {
  public:
    explicit TIniFile(std::filesystem::path fileName) : FFileName(std::move(fileName)) {}

    const std::filesystem::path& FileName() const { return FFileName; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal, or hexadecimal after "$", "0x" or "0X"; anything else (or a value
    // outside 32 bits) gives the default.
    std::int32_t ReadInteger(const std::string& section, const std::string& key,
                             std::int32_t defaultValue) const;

    // Throw TIniWriteError when the file cannot be written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

  private:
    std::filesystem::path FFileName;
};

// Parses an integer the way ReadInteger does; false when it does not parse.
bool ParseIniInteger(const std::string& text, std::int32_t& value);

// The running program's own file, asked of the operating system.
std::filesystem::path ExecutablePath();
// The executable's path with its extension replaced by (or, without one, given)
// ".ini".
std::filesystem::path SettingsFileName();

} // namespace lumetra
