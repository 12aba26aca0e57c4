// Puts the main window where the settings say, by its outer frame, and keeps it
// where its title bar can be seen (WindowPlacement.h).
//
// Until the window manager has framed the window its frame's size is not known
// and a position applies to the inner window: Place() moves the window before it
// is shown (Qt then asks the window manager to put the frame, not the inner
// window, at the position: north-west gravity), and once the frame is known
// (FrameKnown(), from the window's move and show events) the frame is put where
// it belongs, a default position centred with the frame's real size. The
// settings hold the frame's corner in the screen's own pixels (WindowPlacement.h):
// a window that was not moved is saved exactly where the settings put it, though
// Qt can only place it to the nearest logical pixel. UI thread; the window owns
// its placer.
#pragma once

#include <QPoint>
#include <QSize>

#include <optional>

class QWidget;

namespace lumetra {

class TIniFile;

class TFramePlacer {
  public:
    // `beside`: windows of other printers open now; a default position is moved
    // that many frame widths over, so that this window opens beside them.
    explicit TFramePlacer(QWidget& window, int beside = 0) : FWindow(window), FBeside(beside) {}

    // The frame's left and top edge ("[Printer] Left=", "Top=", screen pixels); a
    // missing one centres the frame that way.
    void Place(const TIniFile& settings);
    void Place(std::optional<int> left, std::optional<int> top);
    void FrameKnown();
    // Where the frame is now, in screen pixels, for "Left=" and "Top=".
    QPoint SavedPosition() const;

  private:
    QSize WorkSize() const;
    QPoint DefaultPosition() const; // centred, or beside the other printers' windows
    void PlaceAt(QPoint frame);

    QWidget& FWindow;
    int FBeside = 0;
    bool FDefaultLeft = false, FDefaultTop = false; // not in the settings: centred
    bool FFramePlaced = false;
    QPoint FWantedPosition;
    // The screen pixels the settings asked for, and the logical position the
    // frame got for them, while that is where it is.
    std::optional<QPoint> FAskedPixels;
    QPoint FAskedAt;
};

} // namespace lumetra
