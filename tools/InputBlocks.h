// Reading INPUT in blocks, for a tool that handles a stream of any length in
// little memory: the same file or standard input, and the same errors, as
// ReadInput, without holding the whole of it. A file that cannot be read says
// why (no such file, a folder, no permission).
#pragma once

#include "ToolArguments.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>

namespace lumetra::tool {

// A failure to read the input, told apart from failures of the outputs.
struct TInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why the file `path` cannot be read, after opening it failed with `error` (errno,
// 0 when unknown): "no such file", "it is a folder", "no permission to read it",
// or what the system says.
inline std::string WhyUnreadable(const std::filesystem::path& path, int error) {
    std::error_code status;
    const std::filesystem::file_type type = std::filesystem::status(path, status).type();
    if (type == std::filesystem::file_type::not_found)
        return "no such file";
    if (type == std::filesystem::file_type::directory)
        return "it is a folder";
    if (error == EACCES || error == EPERM || status == std::errc::permission_denied)
        return "no permission to read it";
    if (error == 0)
        return "it cannot be opened";
    std::string text = std::strerror(error);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

class TInputBlocks {
  public:
    static constexpr std::size_t kBlockSize = std::size_t{1} << 16;

    // Opens `name`, or takes standard input for "-"; throws TInputError if the
    // file cannot be opened.
    explicit TInputBlocks(const std::string& name) : FName(name) {
        if (name == "-") {
            FIn = &std::cin;
            return;
        }
        const std::filesystem::path path = PathOf(name);
        // (A folder opens on some systems, and only its reading fails.)
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored))
            throw TInputError("cannot read '" + name + "': it is a folder");
        errno = 0;
        FFile = std::make_unique<std::ifstream>(path, std::ios::binary);
        if (!*FFile)
            throw TInputError("cannot read '" + name + "': " + WhyUnreadable(path, errno));
        FIn = FFile.get();
    }

    // Calls `take(bytes, count)` for each block in order, to the end of the input.
    // A standard input that cannot be read (closed, a directory) is an error,
    // not an empty stream.
    template <typename Take> void ForEach(Take take) {
        auto block = std::make_unique<std::array<char, kBlockSize>>();
        while (*FIn) {
            errno = 0;
            FIn->read(block->data(), static_cast<std::streamsize>(block->size()));
            const int error = errno;
            if (FFile ? FIn->bad() : std::ferror(stdin) != 0)
                Failed(error);
            const std::streamsize got = FIn->gcount();
            if (got > 0)
                take(reinterpret_cast<const std::uint8_t*>(block->data()),
                     static_cast<std::size_t>(got));
        }
    }

  private:
    [[noreturn]] void Failed(int error) const {
        if (!FFile)
            throw TInputError(std::string("cannot read standard input: ") +
                              (error ? std::strerror(error) : "read error"));
        throw TInputError("error while reading '" + FName + "'" +
                          (error ? std::string(": ") + std::strerror(error) : std::string()));
    }

    std::string FName;
    std::unique_ptr<std::ifstream> FFile;
    std::istream* FIn = nullptr;
};

} // namespace lumetra::tool
