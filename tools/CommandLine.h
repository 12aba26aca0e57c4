// What the command-line companions share: usage errors, numbers in options,
// reading the input, --version, and the exit statuses (0 done, 1 failed, 2 bad
// arguments).
#pragma once

#include "InputBlocks.h"
#include "ProjectInfo.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumetra::tool {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `text` as a whole number from `low` to `high`, or a usage error naming `option`.
inline long ParseNumber(const std::string& option, const std::string& text, long low, long high) {
    std::size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || value < low || value > high)
        throw TUsageError(option + " must be a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not '" + text + "'");
    return value;
}

// The answer to --version: the program's name and the project's version.
inline void PrintVersion(const char* name) {
    std::cout << name << " " << kVersion << "\n";
}

// The bytes of the file `name`, or of standard input for "-", whole (read as
// TInputBlocks reads them, with its errors). A standard input that cannot be read
// (closed, a directory) is an error, not an empty stream.
inline std::vector<std::uint8_t> ReadInput(const std::string& name) {
    std::vector<std::uint8_t> data;
    TInputBlocks input(name);
    input.ForEach([&](const std::uint8_t* bytes, std::size_t count) {
        data.insert(data.end(), bytes, bytes + count);
    });
    return data;
}

// Parses, then runs; any error becomes one line on stderr and its exit status.
// `parse` returns no options when it has answered by itself (--help).
template <typename Parse, typename Run> int RunTool(const char* name, Parse parse, Run run) {
    try {
        const auto options = parse();
        if (!options)
            return 0;
        try {
            return run(*options);
        } catch (const std::exception& e) {
            std::cerr << name << ": " << e.what() << "\n";
            return kExitFailure;
        }
    } catch (const TUsageError& e) {
        std::cerr << name << ": " << e.what() << " (try --help)\n";
        return kExitUsage;
    }
}

} // namespace lumetra::tool
