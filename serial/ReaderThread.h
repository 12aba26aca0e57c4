// The reader thread and its hand-over to the UI thread.
//
// XInterface reads through TInputPort (InputPort.h: TSerialPort in the program,
// whatever stands behind its name): it polls the port (the queued-byte count,
// then the bytes counted, up to a small inbox, in one read) and hands what it
// read to the UI thread; it reads nothing more until every byte of it has been
// processed (when it has nothing else to do meanwhile, it does its gather wait
// first and then waits for that). The UI thread runs the consumer once per byte,
// so bytes reach it one at a time and in arrival order. When the queue is empty
// or anything fails it pauses (TInputPort::IdleWait) and polls again; it never
// reports.
//
// Its cost follows the work: bytes are left in the driver's queue for a little
// under a frame, or until the consumer's view may repaint next (NextRepaintAt),
// and then handed over in one burst, for one wake-up of the UI thread; one read
// call fetches a burst rather than one byte; the bytes of one read cross over
// together, so the two threads meet once per read, not once per byte. When the
// UI thread has run a read that took all the queue held, it fetches what came
// meanwhile itself (TInputPort::ReadQueuedNow, the reader reading nothing then),
// so those bytes go in the same repaint rather than a frame later. While the
// line stays busy the reader sleeps from one burst to the next without waiting
// for each first byte; on a slow line (a byte now and then) it gathers nothing
// and reads each byte as it comes, unless the view may not repaint yet. In a
// flood it reads again as soon as a read is taken. Between reads each side
// spins for the other only while further bytes are known to wait; otherwise
// both block. Bytes in the inbox count as read: Suspend holds them back, they
// come first after Resume, and at teardown they go with the port, like the
// bytes still in its queue, unless TakeArrived took them first.
//
// The seam, and who calls what on which thread:
//   - TConsumer (the printer core's Byte, which runs the interpreter and the
//     paper's listeners) runs on the UI thread, inside ServeHandOver, TakeArrived
//     or WaitFor, once per byte.
//   - TWake runs on the reader thread. It must make the UI thread call
//     ServeHandOver() soon (the core rings its TUiDoorbell, which runs the call on
//     the UI thread's event loop; a test may signal a thread of its own). It must
//     not block. It is seldom called while the UI thread is already inside
//     ServeHandOver (an extra call is harmless).
//   - ServeHandOver, TakeArrived, NextRepaintAt, Suspend, Resume and WaitFor are
//     UI-thread calls: the thread that made the reader (checked in debug builds).
//   - The port's ReadBytes and IdleWait are called on the reader thread only; its
//     ReadQueuedNow on the UI thread, inside a hand-over; its Kick from
//     TakeArrived and WaitFor. The port may be opened, closed and opened again
//     meanwhile (on the UI thread): the reader goes on with whatever is open then.
// The thread stops when the application-wide `terminated` flag is set; WaitFor
// (and the destructor) then waits for it while still serving a pending hand-over,
// so a reader blocked in one finishes instead of deadlocking. The object owns
// its thread and its inbox; it does not own the port, the flag, or anything the
// consumer uses, and they must outlive it.
#pragma once

#include "InputPort.h"
#include "affinity/ThreadAffinity.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace lumetra {

class XInterface {
  public:
    using TConsumer = std::function<void(std::uint8_t)>;
    using TWake = std::function<void()>;

    // Starts the thread at once.
    XInterface(TInputPort& port, const std::atomic<bool>& terminated, TConsumer consumer,
               TWake wake);
    XInterface(const XInterface&) = delete;
    XInterface& operator=(const XInterface&) = delete;
    ~XInterface(); // WaitFor(); the terminated flag must be set first

    // Runs the consumer on each byte of a waiting hand-over, and on the hand-overs
    // that follow while the reader says more bytes are queued, up to a small time
    // budget so the event loop stays responsive. Does nothing while suspended.
    void ServeHandOver();

    // While suspended the reader reads nothing; a byte whose hand-over was already
    // waiting is delivered after Resume, first.
    void Suspend();
    void Resume();

    // Hands over, before it returns, every byte that reached the port before the
    // call: the hand-over that waits, what gathers in the driver's queue, and
    // nothing that comes later. Each byte then goes where a reader that handed
    // each byte over at once would have put it, before the caller goes on to
    // end a printout, switch ports or close. Works while suspended too. UI thread.
    void TakeArrived();

    // The consumer's view has just been repainted and will not be again before
    // `next`: bytes that come meanwhile are handed over then, in one burst, as
    // they could not be seen earlier anyway.
    void NextRepaintAt(std::chrono::steady_clock::time_point next);

    // Waits until Execute has returned, serving hand-overs meanwhile.
    void WaitFor();
    bool Finished() const { return FFinished.load(); }

    // For tests: `leaving` runs on the UI thread as it leaves ServeHandOver or
    // TakeArrived, before it looks for a hand-over that came meanwhile (one the
    // reader made while the UI thread was serving, with no wake-up posted); and
    // whether a hand-over waits for the UI thread.
    void SetUiLeaving(std::function<void()> leaving) { FUiLeaving = std::move(leaving); }
    bool HandOverWaiting() const { return FPending.load(); }

  private:
    void Execute();
    void HandOver(bool more);
    void WaitHandedOver(); // until the UI thread has processed the last hand-over
    void DeliverBurst();   // FInbox[FBurstBegin..FBurstEnd) to the consumer, in order
    // With `topUp` (ServeHandOver's rounds only: a take or the teardown must
    // not reach past what it asked for) a read that took all the queue held is
    // followed by TopUp().
    bool DeliverPending(bool& more, bool topUp = false);
    void TopUp();
    void TakeArrived(std::uint64_t asked); // the reader's side

    // Changes `what` under the state lock and wakes a reader that waits for it.
    // (Plain mutex and condition variable: std::atomic::wait can miss a wake-up
    // on MinGW's libstdc++.)
    template <typename F> void Signal(F&& what) {
        {
            std::lock_guard<std::mutex> lock(FStateLock);
            what();
        }
        FStateChanged.notify_all();
    }

    // Reader thread only: the bytes of the last read that are still to be handed
    // over, FInbox[FNext..FHeld), and whether the driver's queue held more.
    // As much as a driver's queue holds, so that one read takes all that gathered
    // in a frame even at 921,600 baud, and the frame's bytes cross over together.
    static constexpr std::uint32_t kInboxSize = 4096;
    std::uint8_t FInbox[kInboxSize] = {};
    std::uint32_t FNext = 0;
    std::uint32_t FHeld = 0;
    bool FQueuedBeyond = false;
    // What TopUp fetched since the reader's last read. Written by the UI thread
    // during a hand-over, read by the reader after it: the hand-over orders them.
    std::uint32_t FToppedUp = 0;
    std::uint32_t FBurstBegin = 0; // the bytes of the hand-over that waits
    std::uint32_t FBurstEnd = 0;

    TThreadAffinity FUiThread; // the thread that made the reader: the UI thread
    TInputPort& FPort;
    const std::atomic<bool>& FTerminated;
    TConsumer FConsumer;
    TWake FWake;
    std::function<void()> FUiLeaving;
    std::atomic<bool> FPending{false};   // a hand-over waits for the UI thread
    std::atomic<bool> FMore{false};      // and more bytes wait in the driver's queue
    std::atomic<bool> FUiServing{false}; // the UI thread is inside ServeHandOver
    std::atomic<bool> FSuspended{false};
    std::atomic<bool> FFinished{false};
    std::atomic<std::chrono::steady_clock::rep> FNextRepaint{0}; // since the clock's epoch
    bool FDelivering = false;                 // the UI thread is inside DeliverBurst
    std::atomic<std::uint64_t> FTakeAsked{0}; // TakeArrived calls made (the UI thread's)
    std::atomic<std::uint64_t> FTakeDone{0};  // and the last the reader has finished
    std::mutex FStateLock;                    // guards the waits for FPending and FSuspended
    std::condition_variable FStateChanged;
    std::thread FThread;
};

} // namespace lumetra
