#include "JournalSource.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace lumetra {

namespace {
constexpr std::size_t kReadAhead = 256 * 1024; // well above one block
} // namespace

TJournalFiles::TJournalFiles(std::filesystem::path folder) : FFolder(std::move(folder)) {
    Refresh();
}

TJournalFiles::~TJournalFiles() {
    if (FFile)
        std::fclose(FFile);
}

void TJournalFiles::Refresh() {
    if (FFile)
        std::fclose(FFile);
    FFile = nullptr;
    FFileSegment = SIZE_MAX;
    FBuffer.clear();
    FSegments.clear();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(FFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto base = SegmentBase(it->path().filename().string());
        if (!base || !it->is_regular_file(ec))
            continue;
        const auto size = it->file_size(ec);
        if (ec) {
            ec.clear();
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
}

// Reads up to kReadAhead bytes of `segment` from position `from` into FBuffer.
bool TJournalFiles::Fill(std::size_t segment, std::uint64_t from) {
    const TSegment& s = FSegments[segment];
    if (FFileSegment != segment) {
        if (FFile)
            std::fclose(FFile);
        FFile = std::fopen((FFolder / SegmentFileName(s.Base)).string().c_str(), "rb");
        FFileSegment = FFile ? segment : SIZE_MAX;
        if (!FFile)
            return false;
    }
    const std::uint64_t end = s.Base + s.Size;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadAhead, end - from));
    FBuffer.resize(want);
    if (std::fseek(FFile, static_cast<long>(from - s.Base), SEEK_SET) != 0) {
        FBuffer.clear();
        return false;
    }
    FBuffer.resize(std::fread(FBuffer.data(), 1, want, FFile));
    FBufferStart = from;
    return !FBuffer.empty();
}

bool TJournalFiles::FindInSegment(std::size_t segment, std::uint64_t from, TBlock& block) {
    const TSegment& s = FSegments[segment];
    const std::uint64_t end = s.Base + s.Size;
    std::uint64_t p = std::max(from, s.Base);
    while (p + kBlockHeaderSize <= end) {
        const bool buffered = FFileSegment == segment && p >= FBufferStart &&
                              p + kBlockHeaderSize <= FBufferStart + FBuffer.size();
        if (!buffered && !Fill(segment, p))
            return false;
        const std::uint8_t* data = FBuffer.data() + (p - FBufferStart);
        const std::size_t avail = FBuffer.size() - static_cast<std::size_t>(p - FBufferStart);
        if (auto h = ParseHeader(data)) {
            const std::uint64_t next = p + kBlockHeaderSize + h->PayloadSize;
            if (next <= end) {
                if (kBlockHeaderSize + h->PayloadSize > avail) {
                    // The window ends inside the block: read again from its start.
                    if (!Fill(segment, p))
                        return false;
                    data = FBuffer.data();
                    if (FBuffer.size() < kBlockHeaderSize + h->PayloadSize)
                        return false;
                }
                if (BlockIntact(data, *h, data + kBlockHeaderSize)) {
                    block.Start = p;
                    block.Next = next;
                    block.Kind = h->Kind;
                    block.Payload.assign(data + kBlockHeaderSize,
                                         data + kBlockHeaderSize + h->PayloadSize);
                    return true;
                }
            }
        }
        // Damage: look for the next magic in what is buffered.
        const std::uint8_t* hit =
            avail > 1 ? static_cast<const std::uint8_t*>(std::memchr(data + 1, 'L', avail - 1))
                      : nullptr;
        p = hit ? p + static_cast<std::uint64_t>(hit - data) : p + std::max<std::size_t>(avail, 1);
    }
    return false;
}

bool TJournalFiles::ReadBlock(std::uint64_t from, TBlock& block) {
    auto it = std::upper_bound(FSegments.begin(), FSegments.end(), from,
                               [](std::uint64_t v, const TSegment& s) { return v < s.Base; });
    std::size_t i =
        it == FSegments.begin() ? 0 : static_cast<std::size_t>(it - FSegments.begin()) - 1;
    for (; i < FSegments.size(); ++i) {
        if (FSegments[i].Base + FSegments[i].Size <= from)
            continue;
        if (FindInSegment(i, from, block))
            return true;
    }
    return false;
}

} // namespace lumetra
