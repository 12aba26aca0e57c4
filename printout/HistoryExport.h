// The text or the received bytes of a stretch of the history, piece by piece, for
// output that is never held whole: lumetra-render --journal --all --text/--raw,
// and the window's saves of the whole history or of the selected lines.
//
// Made from the index at the start and kept only as journal positions (one pair
// for each sheet the stretch touches), so the index may grow or drop its oldest
// lines while the pieces are read; what is gone by then is passed over. The text
// is every sheet's Transcript() one after the other, parted by the sheet marks
// of TSheetMarks (Records.h): an escape whose argument is
// still to come carries over within a sheet and ends with it.
//
// One thread (the window's UI thread, between its events, or the tool's); the
// caller owns the source, which must outlive the object.
#pragma once

#include "Records.h"
#include "journal/HistoryIndex.h"
#include "journal/JournalSource.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

enum class THistoryForm { Text, Raw };

class THistoryExport {
  public:
    // Every sheet of `index`, oldest first.
    static THistoryExport AllSheets(const THistoryIndex& index, TJournalSource& source,
                                    THistoryForm form);
    // Index lines [lines.First, lines.End) (LinesInRows).
    static THistoryExport Lines(const THistoryIndex& index, TJournalSource& source,
                                THistoryForm form, TLineSpan lines);

    // Puts the next piece (at most about kPieceBytes of the journal's bytes) in
    // `piece`; false, with `piece` empty, once everything has been given.
    bool Next(std::string& piece);

    // How far the reading is, in journal bytes, of about how many: for progress.
    std::uint64_t Done() const;
    std::uint64_t Total() const { return FTotal; }

    static constexpr std::size_t kPieceBytes = 64 * 1024;

  private:
    THistoryExport(TJournalSource& source, THistoryForm form) : FSource(source), FForm(form) {}
    void Add(TJournalPos from, TJournalPos to);
    void Sized(const THistoryIndex& index);

    TJournalSource& FSource;
    THistoryForm FForm;
    std::vector<TSheetSpan> FSpans; // one for each sheet, in order
    std::size_t FNext = 0;          // the span to read after the current one
    std::optional<TBytesReader> FReader;
    bool FEscape = false;
    TSheetMarks FMarks;
    std::uint64_t FBegin = 0, FTotal = 0, FAt = 0;
};

} // namespace lumetra
