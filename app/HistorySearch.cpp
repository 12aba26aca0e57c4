/*
 * Searches the history's journal on a worker thread and hands the hits over to the thread the
 * object lives in. The worker appends hits to the FFound lists under FMutex and posts TakeFound,
 * which moves them into FNewer and FOlder and calls OnChanged. Those two lists are touched only
 * outside the worker, so they need no lock. A new search has to go through Stop first, which ends
 * the old worker and empties the shared lists.
 */
#include "HistorySearch.h"

#include "engine/TextCodec.h"

#include <QMetaObject>

#include <algorithm>

namespace lumetra {

// The glyph spellings go through the same folding as the text, so that upper and lower case do not
// matter for them either; entry g belongs to spelling g.
TTextQuery FoldedQuery(const QString& text) {
    const auto fold = [](const QString& s) { return s.toCaseFolded().toStdString(); };
    TTextQuery query;
    query.Folded = fold(text);
    for (std::size_t g = 0; g < query.FoldedGlyphs.size(); ++g) {
        const std::string_view spelling = kGlyphSpelling[g];
        query.FoldedGlyphs[g] =
            fold(QString::fromUtf8(spelling.data(), static_cast<qsizetype>(spelling.size())));
    }
    return query;
}

THistorySearch::THistorySearch(THistory& history) : FHistory(history) {}

// The worker uses this object, and destroying a std::thread that is still joinable would end the
// program, so it is joined here.
THistorySearch::~THistorySearch() {
    Stop();
}

// FCancel may be cleared only after the join, or the worker could miss it. A TakeFound call still
// queued from the old run then finds none of its hits. FNewer and FOlder keep what was already
// delivered.
void THistorySearch::Stop() {
    FCancel = true;
    if (FWorker.joinable())
        FWorker.join();
    FCancel = false;
    FRunning = false;
    const std::lock_guard lock(FMutex);
    FFoundNewer.clear();
    FFoundOlder.clear();
    FFinished = false;
}

void THistorySearch::Start(const QString& text, std::optional<std::size_t> fromLine) {
    Stop();
    FNewer.clear();
    FOlder.clear();
    if (text.isEmpty() || !FHistory.Journal()) {
        if (OnChanged)
            OnChanged();
        return;
    }
    // What the journal holds in memory goes to its files, where the search
    // thread reads it.
    FHistory.Journal()->Flush();
    const THistoryIndex& index = FHistory.Index();
    const TJournalPos from =
        fromLine && *fromLine < index.LineCount() ? index.Line(*fromLine).Resume : UINT64_MAX;
    FRunning = true;
    // The query, the position and the folder are worked out on the calling thread and captured by
    // value, so the worker does not touch FHistory.
    FWorker = std::thread([this, query = FoldedQuery(text), from, folder = FHistory.Folder()] {
        try {
            TJournalFiles files(folder, &FCancel);
            SearchJournal(
                files, query, from, files.End(),
                [this](std::vector<TTextHit>&& hits, bool wrapped) {
                    {
                        const std::lock_guard lock(FMutex);
                        auto& into = wrapped ? FFoundNewer : FFoundOlder;
                        into.insert(into.end(), hits.begin(), hits.end());
                    }
                    QMetaObject::invokeMethod(
                        this, [this] { TakeFound(); }, Qt::QueuedConnection);
                },
                &FCancel);
        } catch (const std::exception&) {
            // A folder that cannot be read has nothing to find.
        }
        {
            // Set after the last hits and also after an exception, so whoever sees FFinished under
            // the lock finds the remaining hits there too.
            const std::lock_guard lock(FMutex);
            FFinished = true;
        }
        QMetaObject::invokeMethod(
            this, [this] { TakeFound(); }, Qt::QueuedConnection);
    });
}

void THistorySearch::TakeFound() {
    bool finished = false;
    {
        const std::lock_guard lock(FMutex);
        FNewer.insert(FNewer.end(), FFoundNewer.begin(), FFoundNewer.end());
        FOlder.insert(FOlder.end(), FFoundOlder.begin(), FFoundOlder.end());
        FFoundNewer.clear();
        FFoundOlder.clear();
        finished = FFinished;
    }
    // Several queued calls can see FFinished; FRunning lets only the first of them join. The wait
    // is short, as the worker has at most its last post left to do.
    if (finished && FRunning) {
        FRunning = false;
        if (FWorker.joinable())
            FWorker.join();
    }
    if (OnChanged)
        OnChanged();
}

// Gives the place in FNewer followed by FOlder: with 3 newer hits, the second older one is at 3 +
// 1 = 4. A hit in neither run gives Count().
std::size_t THistorySearch::PlaceOf(const TTextHit& hit) const {
    // Both runs are newest first: lines fall, and so do columns within a line.
    const auto find = [&](const std::vector<TTextHit>& run) -> std::optional<std::size_t> {
        auto it =
            std::lower_bound(run.begin(), run.end(), hit, [](const TTextHit& a, const TTextHit& b) {
                return a.Line != b.Line ? a.Line > b.Line : a.Column > b.Column;
            });
        if (it != run.end() && *it == hit)
            return static_cast<std::size_t>(it - run.begin());
        return std::nullopt;
    };
    if (auto at = find(FNewer))
        return *at;
    if (auto at = find(FOlder))
        return FNewer.size() + *at;
    return Count();
}

} // namespace lumetra
