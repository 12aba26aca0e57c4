#include "FramePlacer.h"

#include "WindowPlacement.h"
#include "core/IniFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace lumetra {

QSize TFramePlacer::WorkSize() const {
    return FWindow.screen() ? FWindow.screen()->availableGeometry().size() : FWindow.size();
}

// The default position, centred; with other printers' windows open (centred
// too, or placed by hand), one frame width and a gap over for each, to the right
// while the frame fits on the work area, else to the left.
QPoint TFramePlacer::DefaultPosition() const {
    const QSize outer = FWindow.frameGeometry().size();
    QPoint at = CentredPosition(WorkSize(), outer);
    if (FBeside <= 0)
        return at;
    constexpr int kGap = 8;
    const int step = outer.width() + kGap;
    const int right = at.x() + FBeside * step;
    at.setX(right + outer.width() <= WorkSize().width() || at.x() - FBeside * step < 0
                ? right
                : at.x() - FBeside * step);
    return at;
}

void TFramePlacer::Place(const TIniFile& settings) {
    const auto edge = [&settings](const char* key) -> std::optional<int> {
        std::int32_t value = 0;
        if (!ParseIniInteger(settings.ReadString("Printer", key, ""), value))
            return std::nullopt;
        return value;
    };
    Place(edge("Left"), edge("Top"));
}

void TFramePlacer::Place(std::optional<int> left, std::optional<int> top) {
    const QPoint centre = DefaultPosition();
    FDefaultLeft = !left;
    FDefaultTop = !top;
    PlaceAt(QPoint(left.value_or(centre.x()), top.value_or(centre.y())));
}

void TFramePlacer::PlaceAt(QPoint frame) {
    QList<QRect> workAreas;
    for (const QScreen* s : QGuiApplication::screens())
        workAreas.push_back(s->availableGeometry());
    const QRect outer = FWindow.frameGeometry();
    const int title = FWindow.geometry().top() - outer.top();
    FWantedPosition =
        VisiblePosition(frame, outer.size(), std::max(title, kAssumedTitleHeight), workAreas);
    if (!FFramePlaced)
        FWindow.move(FWantedPosition);
}

void TFramePlacer::FrameKnown() {
    if (FFramePlaced || FWindow.frameGeometry().size() == FWindow.size())
        return;
    FFramePlaced = true;
    const QPoint centre = DefaultPosition();
    const QPoint wanted(FDefaultLeft ? centre.x() : FWantedPosition.x(),
                        FDefaultTop ? centre.y() : FWantedPosition.y());
    const QPoint before = FWantedPosition;
    PlaceAt(wanted);
    if (FWantedPosition == before)
        return;
    FWindow.move(FWantedPosition);
}

} // namespace lumetra
