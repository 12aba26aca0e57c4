// A new pseudo-terminal (POSIX): a serial line whose far end is opened by path like
// any serial device, while this side writes into (and reads from) the master end.
// Used by lumetra-feed --pty, the benchmarks and the tests; one thread at a time.
// The object owns both descriptors and closes them when it goes.
#pragma once

#include <string>

namespace lumetra {

class TPseudoTerminal {
  public:
    // Opens a new pair; throws std::runtime_error when the system has none to give.
    // With `holdFarEnd` this side also keeps the far end open, so that the line
    // stays up while others open and close it.
    explicit TPseudoTerminal(bool holdFarEnd = false);
    ~TPseudoTerminal();
    TPseudoTerminal(const TPseudoTerminal&) = delete;
    TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

    int Master() const { return FMaster; }
    const std::string& FarEnd() const { return FFarEnd; } // e.g. /dev/pts/7
    int Holder() const { return FHolder; }                // the far end held open, or -1

    // Binary line: nothing echoed or translated.
    void MakeRaw() const;
    // True while nobody has the far end open (the master then reads as hung up).
    bool FarEndClosed() const;

    // Like pulling a USB adapter: the far end's reads then fail or return 0.
    void CloseMaster();
    // Lets go of the far end held since construction.
    void ReleaseFarEnd();

  private:
    int FMaster = -1;
    int FHolder = -1;
    std::string FFarEnd;
};

} // namespace lumetra
