// The paper for assistive technology: a screen reader asks the paper view for
// its text and gets the printed lines the view shows (the live paper's or, while
// scrolled back, the history's), read through the window's export path.
//
// UI thread only. InstallPaperAccessibility is called once by the window; the
// interfaces Qt makes from it refer to their view, which owns its text source.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace lumetra {

// Lets Qt make the paper's interface for every TPaperView.
void InstallPaperAccessibility();
// Tells assistive technology that `paper` shows other lines now; costs nothing
// while none listens.
void TellTextChanged(QWidget* paper);

} // namespace lumetra
