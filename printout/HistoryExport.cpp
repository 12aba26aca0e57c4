/*
 * Spans of journal positions are gathered once from the index, then drained in order through one
 * reader at a time. A factory adds the spans and must size them last, since the progress total
 * comes from the first and last span. Each call to Next resumes where the previous one stopped, so
 * escape and mark state live in the object between pieces.
 */
#include "HistoryExport.h"

#include "engine/TextCodec.h"

#include <algorithm>

namespace lumetra {

void THistoryExport::Add(TJournalPos from, TJournalPos to) {
    // An empty or reversed span is dropped, so a stretch may end up with none and its total stays
    // 0.
    if (from < to)
        FSpans.push_back({from, to});
}

// The journal's end is known only from the index's last line: close enough for
// a progress bar.
void THistoryExport::Sized(const THistoryIndex& index) {
    if (FSpans.empty())
        return;
    FBegin = BlockStartOf(FSpans.front().From);
    const TJournalPos to = FSpans.back().To;
    const std::uint64_t end = to != UINT64_MAX
                                  ? BlockStartOf(to)
                                  : BlockStartOf(index.Line(index.LineCount() - 1).Resume);
    // At least 1: an end in the first span's own block would give 0, and one before it would wrap.
    FTotal = std::max<std::uint64_t>(end, FBegin + 1) - FBegin;
}

THistoryExport THistoryExport::AllSheets(const THistoryIndex& index, TJournalSource& source,
                                         THistoryForm form) {
    THistoryExport stretch(source, form);
    for (std::size_t k = 0; k < index.SheetCount(); ++k) {
        const TSheetSpan span = SheetSpan(index, k);
        stretch.Add(span.From, span.To);
    }
    stretch.Sized(index);
    return stretch;
}

THistoryExport THistoryExport::Lines(const THistoryIndex& index, TJournalSource& source,
                                     THistoryForm form, TLineSpan lines) {
    THistoryExport stretch(source, form);
    const std::size_t end = std::min(lines.End, index.LineCount());
    for (std::size_t i = lines.First; i < end;) {
        // Up to the end of the lines or of this line's sheet, whichever is first.
        const std::size_t sheetEnd = std::min(end, index.SheetEndLine(index.SheetOfLine(i)));
        const TJournalPos to =
            sheetEnd < index.LineCount() ? index.Line(sheetEnd).Resume : UINT64_MAX;
        stretch.Add(index.Line(i).Resume, to);
        i = sheetEnd;
    }
    stretch.Sized(index);
    return stretch;
}

bool THistoryExport::Next(std::string& piece) {
    piece.clear();
    std::size_t read = 0;
    // Counts journal bytes, not text; a run is taken whole, so a piece can pass the limit.
    while (read < kPieceBytes) {
        if (!FReader) {
            if (FNext >= FSpans.size())
                break;
            FReader.emplace(FSource, FSpans[FNext].From, FSpans[FNext].To);
            ++FNext;
            FEscape = false; // each sheet's text is read afresh
            FMarks.NextSheet();
        }
        const std::uint8_t* bytes = nullptr;
        std::size_t count = 0;
        if (!FReader->Next(bytes, count)) {
            FReader.reset();
            continue;
        }
        FAt = FReader->At();
        if (FForm == THistoryForm::Text) {
            const std::size_t from = piece.size();
            AppendTranscript(bytes, count, FEscape, piece);
            FMarks.Added(piece, from);
        } else
            piece.append(reinterpret_cast<const char*>(bytes), count);
        read += count;
    }
    // Bytes that yield no text still count as progress; an empty piece alone is not the end.
    return read > 0 || !piece.empty();
}

std::uint64_t THistoryExport::Done() const {
    // Before the first read FAt is 0, hence the guard against wrapping; the cap covers reading
    // past an estimated end.
    return std::min(FTotal, FAt > FBegin ? FAt - FBegin : 0);
}

} // namespace lumetra
