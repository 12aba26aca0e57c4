#include "Records.h"

#include "engine/TextCodec.h"

#include <algorithm>

namespace lumetra {

void ForEachBytesBlock(
    TJournalSource& source, TJournalPos from, TJournalPos to,
    const std::function<void(const TBlock& block, std::size_t begin, std::size_t end)>& run) {
    const std::uint64_t endBlock = to == UINT64_MAX ? UINT64_MAX : BlockStartOf(to);
    std::uint64_t at = BlockStartOf(from);
    std::uint32_t offset = OffsetOf(from);
    TBlock block;
    while (at <= endBlock && source.ReadBlock(at, block) && block.Start >= at &&
           block.Next > block.Start && block.Start <= endBlock) {
        if (block.Start != at)
            offset = 0; // damage skipped
        if (block.Kind == TRecordKind::Bytes) {
            const std::size_t end = block.Start == endBlock
                                        ? std::min<std::size_t>(OffsetOf(to), block.Payload.size())
                                        : block.Payload.size();
            if (offset < end)
                run(block, offset, end);
        }
        if (block.Start == endBlock)
            break;
        at = block.Next;
        offset = 0;
    }
}

std::vector<std::uint8_t> BytesBetween(TJournalSource& source, TJournalPos from, TJournalPos to) {
    std::vector<std::uint8_t> bytes;
    ForEachBytesBlock(
        source, from, to, [&](const TBlock& block, std::size_t begin, std::size_t end) {
            bytes.insert(bytes.end(), block.Payload.begin() + static_cast<long>(begin),
                         block.Payload.begin() + static_cast<long>(end));
        });
    return bytes;
}

TSheetSpan SheetSpan(const THistoryIndex& index, std::size_t sheet) {
    TSheetSpan span;
    span.From = index.Line(index.Sheet(sheet).FirstLine).Resume;
    if (sheet + 1 < index.SheetCount()) {
        // The next sheet's first line resumes right after its start record, so
        // reading up to there takes in no byte of the next sheet.
        span.To = index.Line(index.Sheet(sheet + 1).FirstLine).Resume;
    }
    return span;
}

std::vector<std::uint8_t> SheetBytes(const THistoryIndex& index, TJournalSource& source,
                                     std::size_t sheet) {
    const TSheetSpan span = SheetSpan(index, sheet);
    return BytesBetween(source, span.From, span.To);
}

std::string SheetText(const THistoryIndex& index, TJournalSource& source, std::size_t sheet) {
    return Transcript(SheetBytes(index, source, sheet));
}

std::string RowsText(const THistoryIndex& index, TJournalSource& source, std::int64_t top,
                     std::int64_t rows, int* lines) {
    std::string text;
    int count = 0;
    const std::int64_t bottom = top + rows;
    if (index.LineCount() > 0 && rows > 0) {
        // Lines are in history order: start a little above and stop below the rows.
        std::size_t i = index.LineAtRow(top);
        for (; i < index.LineCount(); ++i) {
            // A line is in the rows when the middle of its band is.
            const int band = kDotPixels * TStreamState::Unpack(index.Line(i).State).LineDots;
            const std::int64_t middle = index.LineBottomRow(i) - band / 2;
            if (middle >= bottom)
                break;
            if (middle < top)
                continue;
            const TJournalPos to =
                i + 1 < index.LineCount() ? index.Line(i + 1).Resume : UINT64_MAX;
            const std::string part = Transcript(BytesBetween(source, index.Line(i).Resume, to));
            text += part;
            count += TextLines(part);
        }
    }
    if (lines)
        *lines = count;
    return text;
}

int TextLines(const std::string& text) {
    const auto feeds = std::count(text.begin(), text.end(), '\n');
    return static_cast<int>(feeds) + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

} // namespace lumetra
