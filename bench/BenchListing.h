// The listing the window benchmarks send: line height, 4 to 20 characters, line
// feed, again and again, cut to `total` bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> BenchListing(std::size_t total) {
    std::vector<std::uint8_t> stream;
    for (std::size_t line = 0; stream.size() < total; ++line) {
        stream.insert(stream.end(), {27, 0xF7});
        for (std::size_t i = 0; i < 4 + line % 17; ++i)
            stream.push_back(static_cast<std::uint8_t>(32 + (line * 7 + i * 13) % 64));
        stream.push_back(10);
    }
    stream.resize(total);
    return stream;
}
