/*
 * Joins the journal, its index and a loader thread into one history. What this session prints is
 * appended to the journal, and the position that comes back goes into FIndex, while the loader
 * indexes earlier sessions into FEarlier. Poll merges the two on the UI thread once FLoaded is
 * set, then drops rows whose segments went.
 */
#include "History.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace lumetra {

THistory::THistory(const TJournalOptions& options, const TGlyphSheet& glyphs) : FGlyphs(glyphs) {
    std::string whyNot;
    FFolder = options.Folder;
    FJournal = TJournal::Open(options, whyNot);
    if (!FJournal) {
        FNotice = "History off: " + whyNot;
        return;
    }
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    FIndex.SetSource(FJournal.get());
    // A new segment starts a new group of index lines, so that dropping the
    // oldest segments drops whole groups.
    FJournal->SetCheckpointSource([this] {
        FIndex.StartGroupAtNextLine();
        return FIndex.CheckpointPayload();
    });
    const std::uint64_t begin = FJournal->Begin();
    const std::uint64_t end = FJournal->StartOfSession();
    FBegin = begin;
    FIndex.Session(FJournal->BeginSession(static_cast<std::uint64_t>(now)),
                   static_cast<std::uint64_t>(now));
    FLoadFrom = begin;
    FLoadTo = end;
    // With nothing before this session the range is empty and counts as loaded, so StartLoading
    // makes no thread.
    FLoaded = begin >= end;
}

// Earlier sessions are read once the window is up (the first Poll), so that
// start-up does not share the machine with the loader.
void THistory::StartLoading() {
    if (FLoadStarted || FLoaded)
        return;
    FLoadStarted = true;
    FLoader = std::thread([this, begin = FLoadFrom, end = FLoadTo, hold = BeforeHandingOver] {
        // Nothing on disk may end the program: what cannot be read (even for
        // want of memory) leaves the earlier sessions out, with a notice.
        try {
            TJournalFiles files(FFolder, &FCancel);
            FEarlier = THistoryIndex::Build(files, begin, end, &FCancel);
            // `files` ends with this block, so the index must not keep a pointer to it.
            FEarlier.SetSource(nullptr); // the UI thread reads it through the journal
            FLoaderNotice = files.TakeNotice();
        } catch (const std::exception& e) {
            FEarlier = THistoryIndex{};
            FLoaderNotice = std::string("History could not read the earlier sessions: ") + e.what();
        }
        if (hold)
            hold();
        // Set before the callback, once FEarlier and FLoaderNotice are final: a Poll it sets off
        // must find the flag true to take them in.
        FLoaded = true;
        std::lock_guard lock(FOnChangedMutex);
        if (FOnChanged)
            FOnChanged();
    });
}

void THistory::SetOnChanged(std::function<void()> onChanged) {
    {
        // Waits for a loader callback in progress, so that callback must not call SetOnChanged
        // itself.
        std::lock_guard lock(FOnChangedMutex);
        FOnChanged = onChanged;
    }
    if (FJournal)
        FJournal->SetOnChanged(std::move(onChanged));
}

THistory::~THistory() {
    // Build checks the flag before each block, so the join need not wait for the whole range.
    FCancel = true;
    if (FLoader.joinable())
        FLoader.join();
}

void THistory::Byte(std::uint8_t b) {
    LUMETRA_OWN_THREAD(FUiThread);
    if (Recording())
        FIndex.Byte(b, FJournal->AppendByte(b));
}

void THistory::Advance() {
    LUMETRA_OWN_THREAD(FUiThread);
    if (Recording())
        FIndex.Advance(FJournal->AppendAdvance());
}

void THistory::Clear() {
    LUMETRA_OWN_THREAD(FUiThread);
    if (Recording())
        FIndex.Clear(FJournal->AppendClear());
}

void THistory::TakeLoaded() {
    FLoader.join();
    // This session's rows go below the earlier ones: after 1000 earlier rows, its row 0 becomes
    // row 1000 + kTearRows.
    FEarlier.Append(std::move(FIndex));
    FIndex = std::move(FEarlier);
    FIndex.SetSource(FJournal.get());
    FEarlier = THistoryIndex{};
    if (FNotice.empty())
        FNotice = std::move(FLoaderNotice);
}

void THistory::WaitLoaded() {
    StartLoading();
    if (FLoader.joinable())
        TakeLoaded();
}

bool THistory::Poll() {
    LUMETRA_OWN_THREAD(FUiThread);
    if (!FJournal)
        return false;
    bool changed = false;
    StartLoading();
    if (FLoader.joinable() && FLoaded) {
        TakeLoaded();
        changed = true;
    }
    const std::uint64_t begin = FJournal->Begin();
    // FBegin stays as it was until the merge, so no drop is lost: if the start moves from 0 to
    // 4096 during loading, the Poll that merges still sees the difference.
    if (begin != FBegin && !FLoader.joinable()) {
        FBegin = begin;
        FIndex.DropBefore(begin);
        changed = true;
    }
    if (!FFailureShown) {
        const std::string failure = FJournal->Failure();
        if (!failure.empty()) {
            // Keeps later Polls from raising the same notice again after TakeNotice has emptied
            // it.
            FFailureShown = true;
            FNotice = "History stopped: " + failure;
        }
    }
    return changed;
}

std::string THistory::TakeNotice() {
    LUMETRA_OWN_THREAD(FUiThread);
    std::string notice;
    notice.swap(FNotice);
    return notice;
}

void THistory::Render(std::int64_t firstRow, int rows, TPixel* out) {
    LUMETRA_OWN_THREAD(FUiThread);
    if (!FJournal) {
        // The row count is widened first, so the multiplication is done in ptrdiff_t and not in
        // int.
        std::fill(out, out + static_cast<std::ptrdiff_t>(rows) * kPaperWidth, kWhite);
        return;
    }
    RenderHistoryRows(FIndex, *FJournal, FGlyphs, firstRow, rows, out);
}

} // namespace lumetra
