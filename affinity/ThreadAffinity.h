// Which thread a call belongs to. Most of the program's seams are for one thread
// only (the UI thread: the one that made the object and runs its event loop), as
// their notes say; a TThreadAffinity, made with the object, remembers that thread,
// and each such entry checks it: in builds with LUMETRA_THREAD_CHECKS (Debug and
// the sanitizer builds) a call from another thread prints the entry's name and
// aborts, so the tests and the ThreadSanitizer run hold the notes to what the
// code does. Elsewhere the checks cost nothing.
//
// Any thread may call Check; Rebind is for the owner's side, before another
// thread takes over the object for good (a tool or a test that hands it on).
#pragma once

#if defined(LUMETRA_THREAD_CHECKS)
#include <cstdio>
#include <cstdlib>
#include <thread>
#endif

namespace lumetra {

class TThreadAffinity {
  public:
#if defined(LUMETRA_THREAD_CHECKS)
    void Check(const char* entry) const {
        if (std::this_thread::get_id() == FOwner)
            return;
        std::fprintf(stderr, "%s: called on a thread that is not the one it belongs to\n", entry);
        std::abort();
    }
    void Rebind() {
        FOwner = std::this_thread::get_id();
    }

  private:
    std::thread::id FOwner = std::this_thread::get_id();
#else
    void Check(const char*) const {}
    void Rebind() {}
#endif
};

} // namespace lumetra

// In an entry of a class with a TThreadAffinity member: the entry's name goes
// into the message.
#define LUMETRA_OWN_THREAD(affinity) (affinity).Check(__func__)
