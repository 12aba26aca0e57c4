// Reading INPUT in blocks, for a tool that handles a stream of any length in
// little memory: the same file or standard input, and the same errors, as
// ReadInput, without holding the whole of it.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
        FFile = std::make_unique<std::ifstream>(name, std::ios::binary);
        if (!*FFile)
            throw TInputError("cannot read '" + name + "'");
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
        throw TInputError("error while reading '" + FName + "'");
    }

    std::string FName;
    std::unique_ptr<std::ifstream> FFile;
    std::istream* FIn = nullptr;
};

} // namespace lumetra::tool
