// The window for assistive technology. The paper is read-only text that grows
// at the bottom, as a terminal's: a screen reader asks the paper view for its
// text and gets the printed lines the view shows (the live paper's or, while
// scrolled back, the history's), read from the history as the export reads it; the
// text is offered once, as text (the name is "Paper", the description its
// tooltip). Each change is told as what it is, with the event class Qt's
// bridges read for its type: the lines that scrolled off the top removed, the
// new ones inserted at the end (the newest line is what a reader speaks), or,
// when the view jumps (scrolled back, cleared), the old text replaced by the
// new. The main window is a frame.
//
// UI thread only. InstallPaperAccessibility is called once by the window; the
// interfaces Qt makes from it refer to their view, which owns its text source.
#pragma once

#include "PaperView.h"

#include <QString>

class QWidget;

namespace lumetra {

class TScrollback;

// Lets Qt make the paper's interface for every TPaperView, and the window's.
void InstallPaperAccessibility();
// Tells assistive technology that `paper` shows other lines now; costs nothing
// while none listens.
void TellTextChanged(QWidget* paper);

// The lines `scrollback` shows as text (the export's view text, line by line);
// none without a history.
TViewText ScrollbackText(TScrollback* scrollback);

// What changed from `before` to `after`, as the events tell it: `Removed`
// characters from the start (the lines that scrolled off the top), then
// `Inserted` at `InsertAt` (in the text after the removal); or, with `Replace`,
// all of `before` (Removed) replaced by all of `after` (Inserted). The lines are
// known by their place in the history, so a line like the one before it is
// still a new line.
struct TTextChange {
    QString Removed;
    QString Inserted;
    int InsertAt = 0;
    bool Replace = false;
};
TTextChange TextChange(const TViewText& before, const TViewText& after);

} // namespace lumetra
