// A wake-up pipe: one thread kicks it, another waits on Fd() (poll, or an event
// loop's socket notifier) and drains it once woken. Two users: the serial port
// kicks its reader out of the idle wait when the port changes or the reader must
// stop, and the window's doorbell wakes the UI thread's event loop for the reader.
//
// Kick() may be called on any thread and never blocks; Drain() and Fd() belong to
// the waiting thread. The pipe owns its two descriptors. Where there are no pipes
// (Win32) Fd() is -1 and Kick() does nothing and answers false, so that the user
// falls back on a wait of its own.
#pragma once

#include <chrono>

namespace lumetra {

class TWakeupPipe {
  public:
    TWakeupPipe();
    ~TWakeupPipe();
    TWakeupPipe(const TWakeupPipe&) = delete;
    TWakeupPipe& operator=(const TWakeupPipe&) = delete;

    bool Kick();  // true when a wake-up is on its way (a full pipe counts)
    void Drain(); // empties the pipe: the next Kick wakes again
    int Fd() const { return FRead; }
    // Waits until kicked (and drains) or until `time` has passed; true when
    // kicked. Without a pipe it just sleeps.
    bool Wait(std::chrono::microseconds time);

  private:
    int FRead = -1;
    int FWrite = -1;
};

} // namespace lumetra
