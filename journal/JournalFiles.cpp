#include "JournalFile.h"
#include "JournalSource.h"

#include <cstring>
#include <system_error>

namespace lumetra {

namespace {

constexpr std::size_t kReadAhead = 256 * 1024; // well above one block

// The search for an intact block after damage checks the checksum of a large
// candidate only while the checksum work so far stays within a few whole blocks
// plus this much per byte passed over, so that a file of plausible headers
// costs a small constant per byte, not a whole block per byte. Small blocks
// (every kind but long Bytes) are always checked: at most one candidate starts
// every other byte, so they too cost a constant per byte.
constexpr std::uint64_t kResyncAllowance = 4 * (kBlockHeaderSize + kMaxPayload);
constexpr std::uint64_t kResyncPerByte = 8;
constexpr std::uint64_t kSmallBlock = 64;
// Damaged stretches at least this long are remembered, so that reading into
// them again (a view drawn from a line above) does not search them again.
constexpr std::uint64_t kRememberedDamage = 64 * 1024;

const char* WhatItIs(std::filesystem::file_type type) {
    switch (type) {
    case std::filesystem::file_type::directory:
        return "a folder";
    case std::filesystem::file_type::fifo:
        return "a FIFO";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
        return "a device";
    case std::filesystem::file_type::socket:
        return "a socket";
    default:
        return "not a regular file";
    }
}

} // namespace

TJournalFiles::TJournalFiles(std::filesystem::path folder, const std::atomic<bool>* cancel)
    : FFolder(std::move(folder)), FCancel(cancel) {
    Refresh();
}

TJournalFiles::~TJournalFiles() {
    CloseFile();
}

void TJournalFiles::CloseFile() {
    if (FFile)
        std::fclose(FFile);
    FFile = nullptr;
    FFileBase = UINT64_MAX;
    FBuffer.clear();
}

void TJournalFiles::PassOver(const std::filesystem::path& name, const std::string& why) {
    if (++FPassedCount <= 3)
        FPassedNames += (FPassedNames.empty() ? "" : ", ") + PathText(name) + " (" + why + ")";
}

std::string TJournalFiles::TakeNotice() {
    if (FNoticeTaken || FPassedCount == 0)
        return {};
    FNoticeTaken = true;
    std::string notice = "History passed over " + std::to_string(FPassedCount) + " file" +
                         (FPassedCount == 1 ? "" : "s") + " in " + PathText(FFolder) + ": " +
                         FPassedNames;
    if (FPassedCount > 3)
        notice += ", ...";
    return notice;
}

void TJournalFiles::Refresh() {
    CloseFile();
    FSegments.clear();
    FDamageFrom = FDamageTo = 0;
    FPassedCount = 0;
    FPassedNames.clear();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(FFolder, ec), end; !ec && it != end && !Cancelled();
         it.increment(ec)) {
        const std::filesystem::path name = it->path().filename();
        const auto base = SegmentBase(name);
        if (!base)
            continue;
        // What the name is, without opening it: nothing here may block. A link is
        // not followed, wherever it leads: the journal keeps its files in its
        // folder, and a link there is damage.
        std::error_code statError;
        const auto status = it->symlink_status(statError);
        if (std::filesystem::is_symlink(status)) {
            PassOver(name, kLinkNotFollowed);
            continue;
        }
        if (!std::filesystem::is_regular_file(status)) {
            PassOver(name, WhatItIs(status.type()));
            continue;
        }
        const auto size = it->file_size(statError);
        if (statError) {
            PassOver(name, statError.message());
            continue;
        }
        if (size > kMaxSegmentSize) {
            PassOver(name, "larger than any segment");
            continue;
        }
        FSegments.push_back({*base, size});
    }
    std::sort(FSegments.begin(), FSegments.end(),
              [](const TSegment& a, const TSegment& b) { return a.Base < b.Base; });
    // Overlapping segments cannot come from one writer; keep the earlier one's view.
    for (std::size_t i = 1; i < FSegments.size(); ++i)
        if (FSegments[i - 1].Base + FSegments[i - 1].Size > FSegments[i].Base)
            FSegments[i - 1].Size = FSegments[i].Base - FSegments[i - 1].Base;
    FUnreadable.assign(FSegments.size(), false);
}

void TJournalFiles::Adopt(std::vector<TSegment> segments) {
    // The file being read stays open when its segment is still there; what it
    // has buffered stays true (segments only grow at their end).
    const std::uint64_t open = FFileBase;
    FSegments = std::move(segments);
    FUnreadable.assign(FSegments.size(), false);
    FDamageFrom = FDamageTo = 0;
    const bool kept = std::any_of(FSegments.begin(), FSegments.end(),
                                  [&](const TSegment& s) { return s.Base == open; });
    if (!kept)
        CloseFile();
}

// Reads up to kReadAhead bytes of `segment` from position `from` into FBuffer;
// false unless at least a block header's worth came.
bool TJournalFiles::Fill(std::size_t segment, std::uint64_t from) {
    const TSegment& s = FSegments[segment];
    if (FUnreadable[segment])
        return false;
    if (FFileBase != s.Base) {
        CloseFile();
        const std::filesystem::path name = SegmentFileName(s.Base);
        std::string why;
        FFile = OpenJournalFile(FFolder / name, TJournalFileMode::Read, why);
        if (!FFile) {
            FUnreadable[segment] = true;
            PassOver(name, why);
            return false;
        }
        FFileBase = s.Base;
    }
    const std::uint64_t end = s.Base + s.Size;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadAhead, end - from));
    FBuffer.resize(want);
    if (!SeekJournalFile(FFile, from - s.Base)) {
        FBuffer.clear();
        return false;
    }
    FBuffer.resize(std::fread(FBuffer.data(), 1, want, FFile));
    FBufferStart = from;
    return FBuffer.size() >= kBlockHeaderSize;
}

bool TJournalFiles::FindInSegment(std::size_t segment, std::uint64_t from, TBlock& block) {
    const TSegment& s = FSegments[segment];
    const std::uint64_t end = s.Base + s.Size;
    const std::uint64_t start = std::max(from, s.Base);
    std::uint64_t p = start;
    std::uint64_t spent = 0; // checksum bytes of candidates that failed
    const auto remember = [&](std::uint64_t to) {
        if (to - start >= kRememberedDamage) {
            FDamageFrom = start;
            FDamageTo = to;
        }
    };
    while (p + kBlockHeaderSize <= end) {
        if (Cancelled())
            return false;
        const bool buffered = FFileBase == s.Base && p >= FBufferStart &&
                              p + kBlockHeaderSize <= FBufferStart + FBuffer.size();
        if (!buffered && !Fill(segment, p))
            return false; // unreadable, or shorter than it was
        const std::uint8_t* data = FBuffer.data() + (p - FBufferStart);
        std::size_t avail = FBuffer.size() - static_cast<std::size_t>(p - FBufferStart);
        if (auto h = ParseHeader(data, avail)) {
            const std::uint64_t size = kBlockHeaderSize + h->PayloadSize;
            const bool affordable = size <= kSmallBlock ||
                                    spent + size <= kResyncAllowance + kResyncPerByte * (p - start);
            if (size <= end - p && affordable) {
                if (size > avail) {
                    // The window ends inside the block: read again from its start.
                    if (!Fill(segment, p) || FBuffer.size() < size)
                        return false;
                    data = FBuffer.data();
                    avail = FBuffer.size();
                }
                if (BlockIntact(data, *h, data + kBlockHeaderSize)) {
                    remember(p);
                    block.Start = p;
                    block.Next = p + size;
                    block.Kind = h->Kind;
                    block.Payload.assign(data + kBlockHeaderSize, data + size);
                    return true;
                }
                if (size > kSmallBlock)
                    spent += size;
            }
        }
        // Damage: look for the next magic in what is buffered.
        const std::uint8_t* hit =
            avail > 1 ? static_cast<const std::uint8_t*>(std::memchr(data + 1, 'L', avail - 1))
                      : nullptr;
        p += hit ? static_cast<std::uint64_t>(hit - data) : std::max<std::size_t>(avail, 1);
    }
    remember(end);
    return false;
}

bool TJournalFiles::ReadBlock(std::uint64_t from, TBlock& block) {
    if (from >= FDamageFrom && from < FDamageTo)
        from = FDamageTo;
    auto it = std::upper_bound(FSegments.begin(), FSegments.end(), from,
                               [](std::uint64_t v, const TSegment& s) { return v < s.Base; });
    std::size_t i =
        it == FSegments.begin() ? 0 : static_cast<std::size_t>(it - FSegments.begin()) - 1;
    for (; i < FSegments.size() && !Cancelled(); ++i) {
        if (FSegments[i].Base + FSegments[i].Size <= from)
            continue;
        if (FindInSegment(i, from, block))
            return true;
    }
    return false;
}

} // namespace lumetra
