// Seam between the paper raster and whatever shows it.
//
// PaperChanged() is called by TPaperStrip on the thread that changes the paper
// (the UI thread in the program) after ClearPaper, ScrollPaper and RefreshView,
// never from PutStrip. It only tells the view that the picture must be repainted;
// a view should mark itself dirty and repaint later, at most once per frame, and
// must not call back into the paper from inside this call except to read pixels.
// The paper does not own its observer; the observer must outlive its attachment.
#pragma once

namespace lumetra {

class TPaperObserver {
  public:
    virtual void PaperChanged() = 0;

  protected:
    ~TPaperObserver() = default;
};

} // namespace lumetra
