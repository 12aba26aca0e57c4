// Seam between the printer core and whatever follows the paper's inputs: the
// history (journal), the window's scrollback and paper view, tests.
//
// TPrinterCore (PrinterCore.h) calls these on the UI thread, after the
// interpreter has drawn the event on the paper, for every listener in the order
// they were added (the history first), also when an earlier one threw. A
// listener must not call the core's inputs from inside a call. The core does not
// own its listeners.
#pragma once

#include <cstdint>

namespace lumetra {

// What happened to the paper, told after the interpreter and the history have it.
class TPaperListener {
  public:
    virtual void PaperByte(std::uint8_t b) { (void)b; }
    virtual void PaperAdvanced() {}
    virtual void PaperCleared() {}
    // The bytes of one hand-over from the reader come between these two, so that
    // a view can show them in one repaint.
    virtual void HandOverBegins() {}
    virtual void HandOverEnds() {}

  protected:
    ~TPaperListener() = default;
};

} // namespace lumetra
