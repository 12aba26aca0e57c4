// Test helpers for hand-made journal folders: whole files in and out, blocks
// sealed by hand, patterns of damage.
#pragma once

#include "journal/JournalFormat.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace lumetra::test {

inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    // A file that cannot be opened reads as empty, just like one of zero bytes.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void PutFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Truncating matters when a shorter version replaces a longer one: no old tail may remain.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// One block as a writer seals it.
inline std::vector<std::uint8_t> Sealed(TRecordKind kind,
                                        const std::vector<std::uint8_t>& payload) {
    // The payload is in place before SealBlock runs, which gets the start of the whole block but
    // the size of the payload alone.
    std::vector<std::uint8_t> block(kBlockHeaderSize + payload.size());
    std::copy(payload.begin(), payload.end(), block.begin() + kBlockHeaderSize);
    SealBlock(block.data(), kind, payload.size());
    return block;
}

inline void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    // The two vectors must be distinct, as a vector cannot insert a range of itself.
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// `count` printed lines of eight dots: "L0J", "L1J", ...
inline std::vector<std::uint8_t> Lines(int count) {
    // Each line is 6 bytes, and the digit wraps: the eleventh line is "L0J" again.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i)
        Append(bytes, {27, 0xF7, 'L', static_cast<std::uint8_t>('0' + i % 10), 'J', 10});
    return bytes;
}

inline std::vector<std::uint8_t> Repeated(const std::vector<std::uint8_t>& pattern,
                                          std::size_t size) {
    // The size counts bytes, not copies, so the last copy may be cut short: 4 MiB of a 6-byte
    // pattern ends after 4 bytes of it. The pattern must not be empty, because its size is the
    // divisor.
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = pattern[i % pattern.size()];
    return out;
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
    // The standard fixes this generator's output, so a seed gives the same bytes on each run and
    // platform.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

} // namespace lumetra::test
