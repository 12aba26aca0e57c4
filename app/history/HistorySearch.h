// Finding text in the whole history for the window's find field: the search
// runs on a thread of its own, with its own reader of the journal's folder, and
// the hits come to the UI thread as they are found, newest first from where the
// view was when the search began.
//
// UI thread: Start, Stop, the hits and OnChanged; the search thread only reads
// the folder and hands its hits over under a lock. The window's find bar owns
// it; it refers to the core's history, which outlives it.
#pragma once

#include "journal/History.h"
#include "printout/KeptHits.h"
#include "printout/TextSearch.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumetra {

// `text` folded as the search folds it (Unicode case folding), for any glyph.
TTextQuery FoldedQuery(const QString& text);

class THistorySearch final : public QObject {
  public:
    // `keep`: how many hits are kept at most (the count is exact past it).
    explicit THistorySearch(THistory& history, std::size_t keep = TKeptHits::kDefaultCap);
    ~THistorySearch() override;

    // Searches for `text` (case-insensitively) from history line `fromLine`
    // back, then from the newest line back to it; the one before ends. An empty
    // text only ends it.
    void Start(const QString& text, std::optional<std::size_t> fromLine);
    void Stop();

    bool Running() const { return FRunning; }
    // Hits found so far, newest first: 0 .. Count()-1. Past the cap only the
    // hits nearest to the start on either side are kept (KeptHits.h).
    std::size_t Count() const { return FHits.Count(); }
    const TKeptHits& Hits() const { return FHits; }
    bool Kept(std::size_t k) const { return FHits.Kept(FHits.OrderOf(k)); }
    // Hit k, which is kept.
    TTextHit Hit(std::size_t k) const { return FHits.At(FHits.OrderOf(k)).value_or(TTextHit{}); }
    // Bytes the hits found so far take.
    std::size_t MemoryBytes() const { return FHits.MemoryBytes(); }
    // The place of `hit` among the hits, or Count() when it is not one.
    std::size_t PlaceOf(const TTextHit& hit) const;
    // The first hit at or before the line the search began at (the one to show
    // first), or Count() when there is none yet.
    std::size_t FirstFromView() const {
        return FHits.Count() == FHits.WrappedCount() ? Count() : FHits.WrappedCount();
    }

    // After hits came in and when the search ends.
    std::function<void()> OnChanged;

  private:
    void TakeFound();

    THistory& FHistory;
    std::thread FWorker;
    std::atomic<bool> FCancel{false};
    bool FRunning = false;
    TKeptHits FHits; // from the view back, then from the newest to the view

    std::mutex FMutex; // guards the three below, shared with the search thread
    std::vector<TTextHit> FFoundNewer, FFoundOlder;
    bool FFinished = false;
};

} // namespace lumetra
