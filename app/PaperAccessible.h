// The paper as assistive technology sees it: a read-only text whose value is
// the text of the printed lines the view shows (live or scrolled back), in the
// spelling of the text export, so that a screen reader reads the printout.
//
// InstallPaperAccessibility adds the factory that gives every TPaperView this
// interface; the window calls it before it builds its paper (more calls add
// nothing). The interface asks the view's ShownText each time it is asked for
// the text, so it holds nothing of its own. TellTextChanged lets assistive
// technology know that the view now shows other lines; it costs nothing while
// none listens. UI thread only.
#pragma once

class QWidget;

namespace lumetra {

void InstallPaperAccessibility();
void TellTextChanged(QWidget* paper);

} // namespace lumetra
