// Where the main window goes on the desktop. Positions are those of the window's
// outer frame (title bar and border included). The settings file keeps them in
// the screen's own pixels, so that the window comes back at the same place on the
// screen whatever the screen's scale; Qt places windows in its logical pixels.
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

// A screen as Qt gives it: its geometry in logical pixels, whose top-left corner
// is where the screen begins in the system's pixels too, and its scale.
struct TScreenScale {
    QRect Geometry;
    qreal Ratio = 1;
};

// The screen's own pixels of the logical point `logical` on `screen`, and back:
// the logical point of the screen pixel `pixel` on the screen that holds it (the
// one nearest to it when none does; as it is when no screen is known). As Qt
// maps them: from each screen's top-left corner, by its scale.
QPoint ToScreenPixels(QPoint logical, const TScreenScale& screen);
QPoint FromScreenPixels(QPoint pixel, const QList<TScreenScale>& screens);

} // namespace lumetra
