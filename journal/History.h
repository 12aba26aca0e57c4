// The printout's history as the window uses it: the journal of this and earlier
// sessions, its index, and drawing any part of it.
//
// Who calls what (all on the UI thread, the one that runs TPrintStream):
//   - The window creates one THistory at start-up when the history limit is not
//     0 and destroys it at teardown (which writes what is still in memory).
//   - Byte, Advance and Clear mirror every ProcessByte, Adv and clear of the live
//     paper, in the same order. They only append to memory and the index.
//   - Poll, whenever the callback given to SetOnChanged says so (and once the
//     window is up, which starts the loader): takes in the earlier sessions once a
//     loader thread has indexed them, forgets rows whose segments were dropped,
//     and collects notices (a failed write, files in the folder that could not
//     be read) for the status bar.
//   - Rows / Render / Index / Source read the history for scrollback and export.
// Earlier sessions are indexed on a loader thread owned by THistory, from its
// own read-only view of the folder, started by the first Poll, so start-up
// neither waits for them nor shares the processor with their loading.
#pragma once

#include "HistoryIndex.h"
#include "HistoryRender.h"
#include "Journal.h"
#include "affinity/ThreadAffinity.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lumetra {

class THistory {
  public:
    // Opens the journal in options.Folder. When that fails (another instance has
    // the folder, it cannot be made) the history only ever holds nothing and
    // Notice() says why.
    THistory(const TJournalOptions& options, const TGlyphSheet& glyphs);
    ~THistory();
    THistory(const THistory&) = delete;
    THistory& operator=(const THistory&) = delete;

    bool Recording() const { return FJournal && !FJournal->Failed(); }

    void Byte(std::uint8_t b);
    void Advance();
    void Clear();

    // True when something changed that a viewer should show (rows came or went).
    bool Poll();
    // Called on another thread (the loader's or the journal writer's) when Poll
    // has something to take in: the earlier sessions are indexed, the oldest
    // segments went, a write failed. It must only hand the news on to the UI
    // thread. Empty: nobody is told; once set so, the old one is not running.
    void SetOnChanged(std::function<void()> onChanged);
    // A notice for the status bar, once per cause; empty when there is none.
    std::string TakeNotice();
    // True while earlier sessions are still being read.
    bool Loading() const { return !FLoaded.load(); }
    // Waits until the earlier sessions are in the index (tests, tools).
    void WaitLoaded();
    // Tests: called on the loader thread once it has read the earlier sessions,
    // before it hands them over, so that a test can hold them back. Each loader
    // takes the one set when it starts.
    static inline std::function<void()> BeforeHandingOver;

    std::int64_t Rows() const { return FIndex.Rows(); }
    const THistoryIndex& Index() const { return FIndex; }
    // The record stream; null without a journal.
    TJournalSource* Source() { return FJournal.get(); }
    TJournal* Journal() { return FJournal.get(); }
    // The journal's folder (for a reader of its own on another thread).
    const std::filesystem::path& Folder() const { return FFolder; }
    // History rows [firstRow, firstRow + rows) into `out` (kPaperWidth per row).
    void Render(std::int64_t firstRow, int rows, TPixel* out);

  private:
    void TakeLoaded();
    void StartLoading();

    TThreadAffinity FUiThread; // the thread that made the history
    const TGlyphSheet& FGlyphs;
    std::unique_ptr<TJournal> FJournal;
    THistoryIndex FIndex;
    std::string FNotice;
    bool FFailureShown = false;
    std::uint64_t FBegin = 0;

    std::filesystem::path FFolder;
    std::uint64_t FLoadFrom = 0, FLoadTo = 0;
    bool FLoadStarted = false;
    std::thread FLoader;
    std::atomic<bool> FLoaded{false};
    std::atomic<bool> FCancel{false}; // teardown does not wait for a whole load
    THistoryIndex FEarlier;           // written by the loader until FLoaded
    std::string FLoaderNotice;        // files it passed over; likewise
    std::mutex FOnChangedMutex;
    std::function<void()> FOnChanged; // guarded by FOnChangedMutex
};

} // namespace lumetra
