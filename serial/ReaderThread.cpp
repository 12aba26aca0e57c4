#include "ReaderThread.h"

#include <algorithm>
#include <chrono>
#include <utility>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace lumetra {

namespace {
using TClock = std::chrono::steady_clock;

// Once bytes arrive on an idle line, the reader lets the driver's queue gather
// for at least kGather, and on until the consumer's view may repaint next, and
// then hands them over in one burst: waking the UI thread's event loop costs tens
// of microseconds, far more than a byte's hand-over inside a burst, and bytes
// handed over before the view may repaint could not be seen any earlier. Under a
// frame, so the paper still shows a line within one frame. On a busy line the
// reader sleeps a whole frame from one burst to the next (by then the view may
// repaint again, so one wake-up does), without waiting for each first byte.
// Whatever the view says, bytes never wait longer than the limit.
constexpr auto kGather = std::chrono::milliseconds(12);
constexpr auto kBusyGather = std::chrono::milliseconds(15);
constexpr auto kGatherLimit = std::chrono::milliseconds(50);
// Gathering pays only while bytes come at a line's pace. A read that brings
// bytes faster than this (more than twice what 921,600 baud carries) since the
// read before is a flood, from a pseudo-terminal or a file: the bytes are there
// already and a wait would only hold the sender up, so the reader reads again as
// soon as the UI thread has taken a read, until a read brings them slower again.
constexpr double kFloodBytesPerSecond = 200000;
// Nor does it pay on a slow line: below this (4,000 baud) a frame gathers a byte
// or two, which only wait, and a line takes longer than several frames. There
// the reader reads bytes as soon as they come whenever the view may repaint, so
// that a line shows as soon as it ends; while the view may not (it has just
// repainted), they wait for it as on any line.
constexpr double kSlowBytesPerSecond = 400;
// Inside a burst each side spins for the other, but only when the next byte is
// already in the driver's queue: the reader needs a couple of microseconds to
// fetch it, so the UI thread stays in its serving loop and the reader rarely
// sleeps in the kernel. Otherwise both block at once.
constexpr auto kUiLinger = std::chrono::microseconds(50);
constexpr auto kReaderSpin = std::chrono::microseconds(50);
// The longest the UI thread stays in one ServeHandOver call.
constexpr auto kUiBudget = std::chrono::milliseconds(4);

// Tells the core that this is a spin wait (cheaper for its sibling thread).
inline void CpuPause() {
#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    _mm_pause();
#elif defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until done() holds or `limit` has passed; true when it holds. A hand-over
// inside a burst usually completes within a few hundred nanoseconds, so the first
// steps only pause the core (about half a microsecond in all). After that each
// step yields the core: on a machine with fewer free cores than busy threads, the
// other side may need this very core to make the progress the spinner waits for.
template <typename Done> bool SpinUntil(Done done, TClock::duration limit) {
    constexpr int kPauses = 16;
    for (int i = 0; i < kPauses; ++i) {
        if (done())
            return true;
        CpuPause();
    }
    const auto end = TClock::now() + limit;
    while (!done()) {
        if (TClock::now() >= end)
            return false;
        std::this_thread::yield();
    }
    return true;
}
} // namespace

XInterface::XInterface(TInputPort& port, const std::atomic<bool>& terminated, TConsumer consumer,
                       TWake wake)
    : FPort(port), FTerminated(terminated), FConsumer(std::move(consumer)), FWake(std::move(wake)) {
    FThread = std::thread([this] { Execute(); });
}

XInterface::~XInterface() {
    WaitFor();
}

void XInterface::Execute() {
    bool burstOver = true; // the next bytes start a burst: let them gather first
    // The last read found bytes: on a busy line more are on their way, so the
    // next gather starts at once instead of after a wait for the first of them.
    bool lineBusy = false;
    bool flood = false;          // the last read came faster than any line brings bytes
    bool slow = false;           // and slower than a gather pays for
    TClock::time_point lastRead; // when the last read that found bytes began
    while (!FTerminated.load()) {
        if (const std::uint64_t asked = FTakeAsked.load(); asked != FTakeDone.load()) {
            TakeArrived(asked);
            burstOver = true;
            lineBusy = false;
            flood = false;
            slow = false;
            continue;
        }
        if (FSuspended.load()) {
            std::unique_lock<std::mutex> lock(FStateLock);
            FStateChanged.wait(lock, [this] {
                return !FSuspended.load() || FTerminated.load() ||
                       FTakeAsked.load() != FTakeDone.load();
            });
            continue;
        }
        if (FNext == FHeld) {
            if (burstOver) {
                burstOver = false;
                TInputPort::TGather gather;
                gather.WaitForBytes = !lineBusy || slow;
                gather.AtLeast = slow       ? std::chrono::milliseconds(0)
                                 : lineBusy ? kBusyGather
                                            : kGather;
                gather.NotBefore = [this] {
                    return TClock::time_point{TClock::duration(FNextRepaint.load())};
                };
                gather.AtMost = kGatherLimit;
                FPort.IdleWait(gather);
                continue;
            }
            // The inbox is read into again only once the UI thread is done with it.
            WaitHandedOver();
            std::uint32_t queued = 0;
            FNext = FHeld = 0;
            const TClock::time_point readAt = TClock::now();
            if (!FPort.ReadBytes(FInbox, kInboxSize, FHeld, queued)) {
                burstOver = true; // nothing there, or a failure: pause
                FToppedUp = 0;
                lineBusy = false;
                flood = false;
                slow = false;
                continue;
            }
            FQueuedBeyond = queued > FHeld;
            if (FHeld == 0)
                continue; // a read of nothing neither delivers nor pauses
            // The bytes the UI thread fetched itself since the read before came
            // in the same time.
            const std::uint32_t brought = FHeld + std::exchange(FToppedUp, 0);
            const double seconds = std::chrono::duration<double>(readAt - lastRead).count();
            flood = brought > kFloodBytesPerSecond * seconds;
            slow = brought < kSlowBytesPerSecond * seconds;
            lastRead = readAt;
        }
        // The whole read goes over at once; the UI thread runs the consumer for its
        // bytes one at a time, in order, and the reader waits until it has.
        FBurstBegin = FNext;
        FBurstEnd = FNext = FHeld;
        const bool more = FQueuedBeyond || flood;
        HandOver(more);
        burstOver = !more;
        lineBusy = true;
    }
    // A hand-over still waiting is served before the thread ends (WaitFor does).
    WaitHandedOver();
    FFinished.store(true);
}

// Reader side of TakeArrived(): the hand-over that waits, then the bytes the
// driver's queue holds now, read and handed over one inbox at a time. Bytes that
// come meanwhile are left for the usual gather.
void XInterface::TakeArrived(std::uint64_t asked) {
    WaitHandedOver();
    FToppedUp = 0;
    bool first = true;
    std::uint32_t left = 0;
    while (first || left > 0) {
        std::uint32_t queued = 0;
        FNext = FHeld = 0;
        if (!FPort.ReadBytes(FInbox, kInboxSize, FHeld, queued) || FHeld == 0)
            break;
        if (first)
            left = queued;
        first = false;
        left -= std::min(left, FHeld);
        FBurstBegin = 0;
        FBurstEnd = FNext = FHeld;
        HandOver(left > 0);
        WaitHandedOver();
    }
    Signal([this, asked] { FTakeDone.store(asked); });
}

void XInterface::TakeArrived() {
    LUMETRA_OWN_THREAD(FUiThread);
    // From inside the consumer the hand-over it is in cannot finish first.
    if (!FThread.joinable() || FFinished.load() || FDelivering)
        return;
    const std::uint64_t ticket = FTakeAsked.load() + 1;
    Signal([this, ticket] { FTakeAsked.store(ticket); }); // wakes a suspended reader
    FPort.Kick();                                         // and one that waits or gathers
    // Served here, not through the event loop: no wake-ups are posted meanwhile.
    FUiServing.store(true);
    bool more = false;
    while (FTakeDone.load() != ticket && !FFinished.load()) {
        if (!DeliverPending(more) &&
            !SpinUntil([&] { return FPending.load() || FTakeDone.load() == ticket; }, kReaderSpin))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (FUiLeaving)
        FUiLeaving();
    FUiServing.store(false);
    // Bytes that came after the take wait for the usual round.
    if (FPending.load() && !FSuspended.load())
        FWake();
}

void XInterface::NextRepaintAt(std::chrono::steady_clock::time_point next) {
    LUMETRA_OWN_THREAD(FUiThread);
    FNextRepaint.store(next.time_since_epoch().count());
}

void XInterface::HandOver(bool more) {
    FMore.store(more);
    FPending.store(true);
    if (!FUiServing.load())
        FWake();
    // With more bytes queued the next read follows at once, so spin briefly for
    // the UI thread before blocking there; otherwise the reader goes on to its
    // gather wait. Either way it meets the hand-over again before its next read.
    if (more)
        SpinUntil([this] { return !FPending.load() || !FUiServing.load(); }, kReaderSpin);
}

void XInterface::WaitHandedOver() {
    if (!FPending.load())
        return;
    std::unique_lock<std::mutex> lock(FStateLock);
    FStateChanged.wait(lock, [this] { return !FPending.load(); });
}

void XInterface::DeliverBurst() {
    for (std::uint32_t i = FBurstBegin; i < FBurstEnd; ++i)
        FConsumer(FInbox[i]);
}

// The UI thread, at the end of a hand-over that took all the reader found: the
// bytes that reached the queue since the reader's read (while the UI thread woke
// and ran the burst) go in the same repaint, instead of waiting for the reader's
// next read, a frame later. The reader reads nothing until this hand-over is
// done, so the inbox is free and the order holds.
void XInterface::TopUp() {
    std::uint32_t got = 0;
    if (FSuspended.load() || !FPort.ReadQueuedNow(FInbox, kInboxSize, got))
        return;
    FToppedUp += got;
    FBurstBegin = 0;
    FBurstEnd = got;
    DeliverBurst();
}

bool XInterface::DeliverPending(bool& more, bool topUp) {
    // A consumer that runs an event loop (a message box) must not be handed the
    // same bytes again from inside it.
    if (FDelivering || !FPending.load())
        return false;
    more = FMore.load(); // read before the reader may fetch the next byte
    FDelivering = true;
    struct TDone {
        bool& Delivering;
        ~TDone() { Delivering = false; }
    } done{FDelivering};
    DeliverBurst();
    if (topUp && !more)
        TopUp();
    Signal([this] { FPending.store(false); });
    return true;
}

void XInterface::ServeHandOver() {
    LUMETRA_OWN_THREAD(FUiThread);
    FUiServing.store(true);
    const auto start = TClock::now();
    bool more = false;
    while (!FSuspended.load() && DeliverPending(more, true)) {
        // Linger only for a byte the reader said is already queued; once the
        // budget is spent, leave it waiting for the next round, after the event
        // loop has had its turn.
        if (!more ||
            !SpinUntil([this] { return FPending.load() || FSuspended.load() || FFinished.load(); },
                       kUiLinger) ||
            TClock::now() - start >= kUiBudget)
            break;
    }
    if (FUiLeaving)
        FUiLeaving();
    FUiServing.store(false);
    // A byte left waiting, or one that came while we were leaving, finds no
    // wake-up coming: post one.
    if (FPending.load() && !FSuspended.load())
        FWake();
}

void XInterface::Suspend() {
    LUMETRA_OWN_THREAD(FUiThread);
    FSuspended.store(true);
}

void XInterface::Resume() {
    LUMETRA_OWN_THREAD(FUiThread);
    Signal([this] { FSuspended.store(false); });
    if (FPending.load())
        FWake();
}

void XInterface::WaitFor() {
    LUMETRA_OWN_THREAD(FUiThread);
    if (!FThread.joinable())
        return;
    Resume();
    FPort.Kick();
    bool more = false;
    while (!FFinished.load()) {
        if (!DeliverPending(more))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    FThread.join();
}

} // namespace lumetra
