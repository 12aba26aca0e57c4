/*
 * Turns ranges of the journal into bytes and text. The index supplies the journal positions: a
 * line's bytes run from its Resume to the Resume of the next line, and a sheet's from its first
 * line's Resume to that of the next sheet. TBytesReader walks the blocks between two such
 * positions, and Transcript turns the collected bytes into text. For rows, the lines are chosen
 * first, then read one by one, with TSheetMarks parting the sheets as the text grows.
 */
#include "Records.h"

#include "engine/TextCodec.h"

#include <algorithm>

namespace lumetra {

// UINT64_MAX is kept whole rather than split into block and offset, so that no block start lies
// beyond the end.
TBytesReader::TBytesReader(TJournalSource& source, TJournalPos from, TJournalPos to)
    : FSource(source), FEndBlock(to == UINT64_MAX ? UINT64_MAX : BlockStartOf(to)),
      FAt(BlockStartOf(from)), FOffset(OffsetOf(from)),
      FEndOffset(to == UINT64_MAX ? UINT32_MAX : OffsetOf(to)) {}

bool TBytesReader::Next(const std::uint8_t*& bytes, std::size_t& count) {
    // ReadBlock may land on a later block than FAt, so the start is checked against the end again.
    // Requiring Next to be above Start makes each round move forward.
    while (!FDone && FAt <= FEndBlock && FSource.ReadBlock(FAt, FBlock) && FBlock.Start >= FAt &&
           FBlock.Next > FBlock.Start && FBlock.Start <= FEndBlock) {
        // The offset was meant for the block asked for; a later block is taken from its first
        // payload byte.
        if (FBlock.Start != FAt)
            FOffset = 0; // damage skipped
        const std::uint32_t offset = FOffset;
        FDone = FBlock.Start == FEndBlock;
        FAt = FBlock.Next;
        FOffset = 0;
        if (FBlock.Kind != TRecordKind::Bytes)
            continue;
        // Only the end block is cut at FEndOffset. With from and to in one block at offsets 3 and
        // 10 and a payload of 8 bytes, the run is bytes 3 to 7, count 5.
        const std::size_t end = FDone ? std::min<std::size_t>(FEndOffset, FBlock.Payload.size())
                                      : FBlock.Payload.size();
        if (offset < end) {
            bytes = FBlock.Payload.data() + offset;
            count = end - offset;
            return true;
        }
    }
    FDone = true;
    return false;
}

void ForEachBytesBlock(
    TJournalSource& source, TJournalPos from, TJournalPos to,
    const std::function<void(const TBlock& block, std::size_t begin, std::size_t end)>& run) {
    TBytesReader reader(source, from, to);
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
    while (reader.Next(bytes, count)) {
        // The run points into the reader's own block, so the distance from the payload's start is
        // its offset.
        const std::size_t begin = static_cast<std::size_t>(bytes - reader.Block().Payload.data());
        run(reader.Block(), begin, begin + count);
    }
}

std::vector<std::uint8_t> BytesBetween(TJournalSource& source, TJournalPos from, TJournalPos to) {
    std::vector<std::uint8_t> bytes;
    TBytesReader reader(source, from, to);
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    while (reader.Next(run, count))
        bytes.insert(bytes.end(), run, run + count);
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

TLineSpan LinesInRows(const THistoryIndex& index, std::int64_t top, std::int64_t rows) {
    TLineSpan span;
    if (index.LineCount() == 0 || rows <= 0)
        return span;
    const std::int64_t bottom = top + rows;
    // Lines are in history order: start a little above and stop below the rows.
    std::size_t i = index.LineAtRow(top);
    span.First = span.End = i;
    bool found = false;
    for (; i < index.LineCount(); ++i) {
        // A line is in the rows when the middle of its band is.
        const int band = kDotPixels * TStreamState::Unpack(index.Line(i).State).LineDots;
        // A band of 24 rows with its bottom at 100 has its middle at 88: it belongs to rows [88,
        // 96) but not to [80, 88), so adjoining ranges never share a line.
        const std::int64_t middle = index.LineBottomRow(i) - band / 2;
        if (middle >= bottom)
            break;
        if (middle < top)
            continue;
        if (!found)
            span.First = i;
        found = true;
        span.End = i + 1;
    }
    if (!found)
        span.End = span.First;
    return span;
}

std::string RowsText(const THistoryIndex& index, TJournalSource& source, std::int64_t top,
                     std::int64_t rows, int* lines) {
    std::string text;
    int count = 0;
    const TLineSpan span = LinesInRows(index, top, rows);
    TSheetMarks marks;
    std::size_t sheetEnd = 0; // the end line of the sheet of the line before
    for (std::size_t i = span.First; i < span.End; ++i) {
        const TJournalPos to = i + 1 < index.LineCount() ? index.Line(i + 1).Resume : UINT64_MAX;
        // Starting from 0 makes the first line enter here too; no text has been given yet, so it
        // makes no mark due.
        if (i >= sheetEnd) {
            marks.NextSheet();
            sheetEnd = index.SheetEndLine(index.SheetOfLine(i));
        }
        const std::string part = Transcript(BytesBetween(source, index.Line(i).Resume, to));
        const std::size_t from = text.size();
        text += part;
        marks.Added(text, from);
        // Counted from the part alone, so a line feed put in before a sheet mark adds nothing.
        count += TextLines(part);
    }
    if (lines)
        *lines = count;
    return text;
}

void TSheetMarks::Added(std::string& text, std::size_t from) {
    // An empty piece leaves a due mark waiting for the sheet's first real text.
    if (text.size() <= from)
        return;
    if (FDue) {
        // The new text moved on by the mark, rather than inserted into.
        std::string added = text.substr(from);
        text.resize(from);
        if (FLast != '\n')
            text += '\n';
        text += kSheetMark;
        text += added;
    }
    FDue = false;
    FAny = true;
    FLast = text.back();
}

// "a\nb" gives 2, "a\n" gives 1 and an empty text 0.
int TextLines(const std::string& text) {
    const auto feeds = std::count(text.begin(), text.end(), '\n');
    return static_cast<int>(feeds) + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

} // namespace lumetra
