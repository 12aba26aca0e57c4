/*
 * Runs a text search over the journal on a worker thread and collects the hits on the UI thread.
 * Start flushes the journal, then the worker reads the files with its own reader and puts hits
 * into two lists under FMutex, one for each part of the search. Queued calls to TakeFound move
 * them into FHits, which the UI thread reads without a lock. Stop must end one worker before the
 * next starts, because both would share the lists and the flags.
 */
#include "HistorySearch.h"

#include "engine/TextCodec.h"

#include <QMetaObject>

namespace lumetra {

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

THistorySearch::THistorySearch(THistory& history, std::size_t keep)
    : FHistory(history), FHits(keep) {}

THistorySearch::~THistorySearch() {
    Stop();
}

// The join comes before the lock because the worker needs FMutex to finish. A TakeFound still
// queued from the old search then finds empty lists and FFinished false, so it adds nothing.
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
    FHits.clear();
    if (text.isEmpty() || !FHistory.Journal()) {
        if (OnChanged)
            OnChanged();
        return;
    }
    // What the journal holds in memory goes to its files, where the search
    // thread reads it.
    FHistory.Journal()->Flush();
    const THistoryIndex& index = FHistory.Index();
    // Without a valid start line the search begins past every position, so it runs back from the
    // newest line.
    const TJournalPos from =
        fromLine && *fromLine < index.LineCount() ? index.Line(*fromLine).Resume : UINT64_MAX;
    FRunning = true;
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
            const std::lock_guard lock(FMutex);
            FFinished = true;
        }
        // FFinished is set before this last call is queued, so the search is seen to end even when
        // it found nothing.
        QMetaObject::invokeMethod(
            this, [this] { TakeFound(); }, Qt::QueuedConnection);
    });
}

void THistorySearch::TakeFound() {
    bool finished = false;
    {
        const std::lock_guard lock(FMutex);
        // In the order found: every hit of the first part comes before the
        // wrapped ones.
        for (const TTextHit& hit : FFoundOlder)
            FHits.Add(hit, false);
        for (const TTextHit& hit : FFoundNewer)
            FHits.Add(hit, true);
        FFoundNewer.clear();
        FFoundOlder.clear();
        finished = FFinished;
    }
    // Several queued calls can see FFinished; FRunning lets only the first of them join the
    // worker.
    if (finished && FRunning) {
        FRunning = false;
        if (FWorker.joinable())
            FWorker.join();
    }
    if (OnChanged)
        OnChanged();
}

std::size_t THistorySearch::PlaceOf(const TTextHit& hit) const {
    const std::size_t order = FHits.Find(hit);
    return order < FHits.Count() ? FHits.PlaceOf(order) : Count();
}

} // namespace lumetra
