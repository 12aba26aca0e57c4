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
    const QPoint centre = CentredPosition(WorkSize(), FWindow.frameGeometry().size());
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
    const QPoint centre = CentredPosition(WorkSize(), FWindow.frameGeometry().size());
    const QPoint wanted(FDefaultLeft ? centre.x() : FWantedPosition.x(),
                        FDefaultTop ? centre.y() : FWantedPosition.y());
    const QPoint before = FWantedPosition;
    PlaceAt(wanted);
    if (FWantedPosition == before)
        return;
    FWindow.move(FWantedPosition);
}

} // namespace lumetra
