// The journal's file format: a folder of segment files, each a run of blocks.
//
// A block is a 10-byte header and its payload:
//   'L' 'J'   magic, so a reader can find the next block after damage
//   kind      TRecordKind
//   0         reserved
//   length    payload bytes, 16-bit little-endian (at most kMaxPayload)
//   crc       CRC-32 of kind, reserved, length and payload, 32-bit little-endian
// A Bytes block carries received bytes as they came; Advance and Clear carry
// nothing; Session carries the start time (milliseconds since 1970, 64-bit LE);
// Checkpoint carries the interpreter state and the sheet so far; Time carries
// the wall-clock time (milliseconds since 1970 UTC, 64-bit LE) at which the
// records after it arrived, up to the next Time or Session.
//
// A writer puts a Time before the first record of each second, before the first
// of each session and of each segment, and after at most kTimeSpacing bytes of
// records since the last one, so the time of any position is found by reading
// at most kTimeLookBack bytes before it (TimeAt, JournalTimes.h). Journals of
// earlier versions have no Time blocks: their times are unknown. A reader of an
// earlier version takes a Time block for a damaged one and passes over it.
//
// Every byte of every segment has a global position: a segment's file name is
// its first position in 16 hex digits followed by ".lj", so positions stay the
// same when older segments are dropped. Blocks never straddle segments.
//
// Positions stay below kPositionLimit, the most a TJournalPos can name. A name
// at or past kSegmentBaseLimit is never one a writer made (it would have had to
// write 2^47 bytes first); readers take it for damage, and what a new session
// appends after the last segment keeps to the half below kPositionLimit.
//
// A TJournalPos names one point in the record stream to resume reading from:
// the block's start position (upper 48 bits) and a payload offset (lower 16
// bits: how many payload bytes are behind; equal to the payload length means
// "after this block", as does the next block's start with offset 0).
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lumetra {

enum class TRecordKind : std::uint8_t {
    Session = 1,
    Bytes = 2,
    Advance = 3,
    Clear = 4,
    Checkpoint = 5,
    Time = 6
};

constexpr std::size_t kTimeSize = 8;
constexpr std::uint64_t kTimeSpacing = 16 * 1024;
constexpr std::uint64_t kTimeLookBack = kTimeSpacing + 1024;

// A Checkpoint opens every segment after the first of a session: what a reader
// that starts there needs to draw on exactly (see THistoryIndex).
constexpr std::size_t kCheckpointSize = 21;

constexpr std::size_t kBlockHeaderSize = 10;
constexpr std::size_t kMaxPayload = 65535;
constexpr const char* kSegmentSuffix = ".lj";

constexpr std::uint64_t kPositionLimit = 1ull << 48;
constexpr std::uint64_t kSegmentBaseLimit = 1ull << 47;
// A writer's segments stay far below this (8 MiB and one block at most); a
// bigger file (a sparse one of a terabyte, say) is not read at all.
constexpr std::uint64_t kMaxSegmentSize = 256ull << 20;

using TJournalPos = std::uint64_t;
constexpr TJournalPos MakeJournalPos(std::uint64_t blockStart, std::uint32_t offset) {
    return (blockStart << 16) | offset;
}
constexpr std::uint64_t BlockStartOf(TJournalPos pos) {
    return pos >> 16;
}
constexpr std::uint32_t OffsetOf(TJournalPos pos) {
    return static_cast<std::uint32_t>(pos & 0xFFFF);
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

// Writes the header of a block whose payload is already in place right after it.
void SealBlock(std::uint8_t* header, TRecordKind kind, std::size_t payloadSize);

struct TBlockHeader {
    TRecordKind Kind;
    std::size_t PayloadSize;
    std::uint32_t Crc;
};
// The header at `data` (`available` bytes readable there) if its magic, kind and
// length are plausible (the checksum is checked by BlockIntact once the payload
// is at hand).
std::optional<TBlockHeader> ParseHeader(const std::uint8_t* data, std::size_t available);
bool BlockIntact(const std::uint8_t* header, const TBlockHeader& parsed,
                 const std::uint8_t* payload);

std::string SegmentFileName(std::uint64_t base);
// The base position named by a segment file name (16 lower-case hex digits and
// ".lj", below kSegmentBaseLimit), or nothing if it is not one.
std::optional<std::uint64_t> SegmentBase(const std::string& fileName);
std::optional<std::uint64_t> SegmentBase(const std::filesystem::path& fileName);

} // namespace lumetra
