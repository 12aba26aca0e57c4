/*
 * Turns blocks and segment names into bytes and back, and checks what is read. On the writing side
 * SealBlock fills in a header in front of a payload already in memory. On the reading side
 * ParseHeader first rejects implausible headers cheaply, and BlockIntact then settles the matter
 * by checksum once the payload is loaded. Both sides get that checksum from HeaderCrc, so they
 * cannot disagree on which bytes it covers. The only shared state is the checksum table, built
 * once and constant afterwards.
 */
#include "JournalFormat.h"

#include <array>
#include <cstdio>
#include <type_traits>

namespace lumetra {

namespace {

constexpr std::uint8_t kMagic0 = 'L';
constexpr std::uint8_t kMagic1 = 'J';

// Slice-by-4 tables for the reflected IEEE polynomial: history loading checks
// tens of megabytes at start-up, on a background thread, but it should be brief.
struct TCrcTables {
    std::array<std::array<std::uint32_t, 256>, 4> T{};
    TCrcTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            T[0][i] = c;
        }
        // T[s][i] is the checksum effect of byte i followed by s zero bytes, so row s needs row s
        // - 1 complete for that i.
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 4; ++s)
                T[s][i] = (T[s - 1][i] >> 8) ^ T[0][T[s - 1][i] & 0xFF];
    }
};
const TCrcTables& Tables() {
    // Built on first use; the language makes this initialization safe when several threads arrive
    // together.
    static const TCrcTables tables;
    return tables;
}

std::uint32_t HeaderCrc(const std::uint8_t* header, const std::uint8_t* payload, std::size_t size) {
    // Starts at the kind byte: magic and the stored checksum itself stay out. The result is passed
    // on as the seed, as if header part and payload were one run.
    std::uint32_t crc = Crc32(header + 2, 4);
    return Crc32(payload, size, crc);
}

} // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    const auto& t = Tables().T;
    // Undoes the final inversion of an earlier call, which is what lets calls be chained; a seed
    // of 0 becomes the usual all-ones start.
    crc = ~crc;
    while (size >= 4) {
        crc ^= static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
               static_cast<std::uint32_t>(data[2]) << 16 |
               static_cast<std::uint32_t>(data[3]) << 24;
        // The lowest byte came first and has three more behind it, hence table 3; the last byte
        // takes table 0.
        crc =
            t[3][crc & 0xFF] ^ t[2][(crc >> 8) & 0xFF] ^ t[1][(crc >> 16) & 0xFF] ^ t[0][crc >> 24];
        data += 4;
        size -= 4;
    }
    while (size--)
        crc = (crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF];
    return ~crc;
}

// The payload must not exceed kMaxPayload, since the length field has 16 bits: 300 (0x012C) is
// stored as 2C 01.
void SealBlock(std::uint8_t* header, TRecordKind kind, std::size_t payloadSize) {
    header[0] = kMagic0;
    header[1] = kMagic1;
    header[2] = static_cast<std::uint8_t>(kind);
    header[3] = 0;
    header[4] = static_cast<std::uint8_t>(payloadSize & 0xFF);
    header[5] = static_cast<std::uint8_t>(payloadSize >> 8);
    // Must follow the writes of bytes 2 to 5, which it reads back.
    const std::uint32_t crc = HeaderCrc(header, header + kBlockHeaderSize, payloadSize);
    for (int i = 0; i < 4; ++i)
        header[6 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

std::optional<TBlockHeader> ParseHeader(const std::uint8_t* data, std::size_t available) {
    if (available < kBlockHeaderSize || data[0] != kMagic0 || data[1] != kMagic1 || data[3] != 0)
        return std::nullopt;
    const auto kind = static_cast<TRecordKind>(data[2]);
    const std::size_t size = data[4] | static_cast<std::size_t>(data[5]) << 8;
    switch (kind) {
    case TRecordKind::Session:
    case TRecordKind::Time:
        if (size != 8)
            return std::nullopt;
        break;
    case TRecordKind::Bytes:
        if (size == 0)
            return std::nullopt;
        break;
    case TRecordKind::Checkpoint:
        if (size != kCheckpointSize)
            return std::nullopt;
        break;
    case TRecordKind::Advance:
    case TRecordKind::Clear:
        if (size != 0)
            return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    std::uint32_t crc = 0;
    for (int i = 0; i < 4; ++i)
        crc |= static_cast<std::uint32_t>(data[6 + i]) << (8 * i);
    return TBlockHeader{kind, size, crc};
}

// The caller must have all parsed.PayloadSize bytes readable at `payload`.
bool BlockIntact(const std::uint8_t* header, const TBlockHeader& parsed,
                 const std::uint8_t* payload) {
    return HeaderCrc(header, payload, parsed.PayloadSize) == parsed.Crc;
}

std::string SegmentFileName(std::uint64_t base) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx%s", static_cast<unsigned long long>(base),
                  kSegmentSuffix);
    return name;
}

std::optional<std::uint64_t> SegmentBase(const std::string& fileName) {
    const std::string suffix = kSegmentSuffix;
    // Exactly 16 digits, so the shift below fills 64 bits without overflow: "0000000000010000.lj"
    // gives 65536.
    if (fileName.size() != 16 + suffix.size() || fileName.compare(16, suffix.size(), suffix) != 0)
        return std::nullopt;
    std::uint64_t base = 0;
    for (int i = 0; i < 16; ++i) {
        const char c = fileName[static_cast<std::size_t>(i)];
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            return std::nullopt;
        base = base << 4 | static_cast<std::uint64_t>(v);
    }
    if (base >= kSegmentBaseLimit)
        return std::nullopt;
    return base;
}

std::optional<std::uint64_t> SegmentBase(const std::filesystem::path& fileName) {
    // Compared character by character: a name in another script is not one of
    // ours, and converting it to a narrow string could fail.
    const auto& native = fileName.native();
    std::string name;
    for (const auto c : native) {
        // Unsigned first: where char is signed, a byte such as 0xC3 would be negative and slip
        // under the 0x7F test.
        const auto code = static_cast<std::make_unsigned_t<std::decay_t<decltype(c)>>>(c);
        if (code == 0 || code >= 0x7F)
            return std::nullopt;
        name += static_cast<char>(c);
    }
    return SegmentBase(name);
}

} // namespace lumetra
