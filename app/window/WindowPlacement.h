// Where the main window goes on the desktop. Positions are those of the window's
// outer frame (title bar and border included), as saved in the settings file.
// Pure geometry, used by TPrinterForm on the UI thread.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace lumetra {

// The least height taken for the title bar: while the window manager has not yet
// said how high its frame is, and where the frame is only a thin border.
inline constexpr int kAssumedTitleHeight = 20;

// `wanted` itself when the title bar of a frame of size `outer` there (`titleHeight`
// high) can be seen and grabbed on one of `workAreas`; else the position nearest to
// it that puts the frame inside the nearest work area (its top-left part, when the
// frame is larger than the area).
QPoint VisiblePosition(QPoint wanted, QSize outer, int titleHeight, const QList<QRect>& workAreas);

// The default position: the frame centred in a work area of size `work` by size
// only (the work area's offset is not added), as the settings file documents.
QPoint CentredPosition(QSize work, QSize outer);

} // namespace lumetra
