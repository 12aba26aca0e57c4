#include "TextSearch.h"

#include "engine/GlyphTable.h"
#include "engine/StreamState.h"
#include "engine/TextCodec.h"

#include <algorithm>

namespace lumetra {

TTextQuery AsciiFoldedQuery(const std::string& text) {
    const auto fold = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    TTextQuery query;
    query.Folded = fold(text);
    for (std::size_t g = 0; g < query.FoldedGlyphs.size(); ++g)
        query.FoldedGlyphs[g] = fold(std::string(kGlyphSpelling[g]));
    return query;
}

namespace {

// One printed line at a time: its text as folded spellings, where each cell
// starts in it, and the hits once it ends.
class TLineScanner {
  public:
    explicit TLineScanner(const TTextQuery& query) : FQuery(query) {}

    void Open(TJournalPos line) {
        FOpen = true;
        FLine = line;
        FText.clear();
        FCells.clear();
    }
    bool IsOpen() const { return FOpen; }
    void Close(std::vector<TTextHit>& hits) {
        if (!FOpen)
            return;
        FOpen = false;
        const std::string& needle = FQuery.Folded;
        if (needle.empty())
            return;
        for (std::size_t at = FText.find(needle); at != std::string::npos;
             at = FText.find(needle, at + needle.size())) {
            const auto cellAt = [&](std::size_t offset) {
                auto it = std::upper_bound(
                    FCells.begin(), FCells.end(), offset,
                    [](std::size_t o, const TCell& cell) { return o < cell.Offset; });
                return it == FCells.begin() ? FCells.begin() : it - 1;
            };
            if (FCells.empty())
                break;
            const auto first = cellAt(at);
            const auto last = cellAt(at + needle.size() - 1);
            hits.push_back({FLine, first->Column, last->Column - first->Column + 1});
        }
    }
    // True when the byte started a new line.
    bool Byte(std::uint8_t b, TJournalPos after, std::vector<TTextHit>& hits) {
        const TStreamStep step = StepStream(FState, b);
        switch (step.Kind) {
        case TByteKind::LineHeight:
            Close(hits);
            Open(after);
            return true;
        case TByteKind::LineFeed:
            Append("\n");
            return false;
        case TByteKind::Cell:
            if (FOpen && FText.size() < kMaxLineText) {
                FCells.push_back({FText.size(), step.CellX / kCellWidth});
                static const std::string blank(" ");
                Append(b >= kFirstGlyphByte && b < kFirstGlyphByte + kGlyphCount
                           ? FQuery.FoldedGlyphs[static_cast<std::size_t>(b - kFirstGlyphByte)]
                           : blank);
            }
            return false;
        default:
            return false;
        }
    }
    void Abandon() { FOpen = false; }
    // The column goes back onto the cell grid and within the limit: a checkpoint
    // read here was not checked as the index checks it.
    void Restart(const TStreamState& state) {
        FState = state;
        FState.ColumnX =
            std::clamp(state.ColumnX / kCellWidth, 0, TStreamState::kColumnLimit / kCellWidth) *
            kCellWidth;
    }
    // Its text is as long as is searched: the rest of the line can be passed over.
    bool Full() const { return FText.size() >= kMaxLineText; }

  private:
    struct TCell {
        std::size_t Offset;
        int Column;
    };
    void Append(const std::string& s) {
        if (FOpen && FText.size() < kMaxLineText)
            FText += s;
    }

    const TTextQuery& FQuery;
    bool FOpen = false;
    TStreamState FState;
    TJournalPos FLine = 0;
    std::string FText;
    std::vector<TCell> FCells;
};

bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The hits of the lines that start in segment `k` (below `end`), oldest first.
// The line still open where the segment ends is followed into the next one; the
// part of the segment before its first line start belongs to the line before
// (the segment before), except in the oldest segment.
std::vector<TTextHit> SearchSegment(TJournalFiles& files, std::size_t k, const TTextQuery& query,
                                    std::uint64_t end, const std::atomic<bool>* cancel) {
    std::vector<TTextHit> hits;
    const TJournalFiles::TSegment segment = files.Segments()[k];
    const std::uint64_t segmentEnd = std::min(segment.Base + segment.Size, end);
    TLineScanner scanner(query);
    TBlock block;
    std::uint64_t at = segment.Base;
    bool first = true;
    while (at < end && !Cancelled(cancel) && files.ReadBlock(at, block) && block.Start >= at &&
           block.Next > block.Start && block.Start < end) {
        // Past the segment only to finish the line that is open.
        const bool beyond = block.Start >= segmentEnd;
        if (beyond && (!scanner.IsOpen() || scanner.Full()))
            break;
        const TJournalPos next = MakeJournalPos(block.Next, 0);
        switch (block.Kind) {
        case TRecordKind::Session:
        case TRecordKind::Clear:
        case TRecordKind::Advance:
            scanner.Close(hits);
            if (beyond)
                return hits;
            if (block.Kind == TRecordKind::Session)
                scanner.Restart(TStreamState{});
            scanner.Open(next);
            break;
        case TRecordKind::Checkpoint:
            if (first && block.Payload.size() == kCheckpointSize) {
                std::uint32_t packed = 0;
                for (int i = 0; i < 4; ++i)
                    packed |= static_cast<std::uint32_t>(block.Payload[static_cast<std::size_t>(i)])
                              << (8 * i);
                scanner.Restart(TStreamState::Unpack(packed));
                if (k == 0)
                    scanner.Open(next); // the journal's start was dropped
            }
            break;
        case TRecordKind::Time: // no paper; what comes first is the one after it
            at = block.Next;
            continue;
        case TRecordKind::Bytes:
            if (first && k == 0 && !scanner.IsOpen())
                scanner.Open(MakeJournalPos(block.Start, 0));
            for (std::size_t i = 0; i < block.Payload.size(); ++i) {
                const TJournalPos after =
                    MakeJournalPos(block.Start, static_cast<std::uint32_t>(i + 1));
                if (scanner.Byte(block.Payload[i], after, hits) && beyond) {
                    scanner.Abandon(); // that line is the next segment's
                    return hits;
                }
            }
            break;
        }
        first = false;
        at = block.Next;
    }
    scanner.Close(hits);
    return hits;
}

} // namespace

void SearchJournal(TJournalFiles& files, const TTextQuery& query, TJournalPos from,
                   std::uint64_t end,
                   const std::function<void(std::vector<TTextHit>&& hits, bool wrapped)>& found,
                   const std::atomic<bool>* cancel) {
    if (query.Folded.empty() || files.Segments().empty())
        return;
    const std::size_t count = files.Segments().size();
    // The segment that holds `from`: the last one that starts at or before it.
    std::size_t start = count - 1;
    if (from != UINT64_MAX) {
        const std::uint64_t block = BlockStartOf(from);
        while (start > 0 && files.Segments()[start].Base > block)
            --start;
    }
    const auto deliver = [&](std::size_t k, bool wrapped) {
        std::vector<TTextHit> hits = SearchSegment(files, k, query, end, cancel);
        std::erase_if(hits, [&](const TTextHit& hit) {
            return from != UINT64_MAX && (wrapped ? hit.Line <= from : hit.Line > from);
        });
        std::reverse(hits.begin(), hits.end());
        if (!hits.empty() && !Cancelled(cancel))
            found(std::move(hits), wrapped);
    };
    for (std::size_t k = start + 1; k-- > 0 && !Cancelled(cancel);)
        deliver(k, false);
    if (from == UINT64_MAX)
        return;
    for (std::size_t k = count; k-- > start && !Cancelled(cancel);)
        deliver(k, true);
}

} // namespace lumetra
