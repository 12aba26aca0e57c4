#include "FramePlacer.h"

#include "WindowPlacement.h"
#include "core/IniFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace lumetra {

namespace {

QList<TScreenScale> Screens() {
    QList<TScreenScale> screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens.push_back({s->geometry(), s->devicePixelRatio()});
    return screens;
}

} // namespace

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
    QPoint wanted = centre;
    if (left || top) {
        // Where the screen pixels lie in Qt's logical ones (a missing edge: where
        // the centred one lies in screen pixels).
        const QList<TScreenScale> screens = Screens();
        const QScreen* own = FWindow.screen() ? FWindow.screen() : QGuiApplication::primaryScreen();
        const QPoint centrePixels =
            own ? ToScreenPixels(centre, {own->geometry(), own->devicePixelRatio()}) : centre;
        const QPoint pixels(left.value_or(centrePixels.x()), top.value_or(centrePixels.y()));
        const QPoint logical = FromScreenPixels(pixels, screens);
        wanted = QPoint(left ? logical.x() : centre.x(), top ? logical.y() : centre.y());
        FAskedPixels = pixels;
    }
    PlaceAt(wanted);
    FAskedAt = FWantedPosition;
    if (FWantedPosition != wanted)
        FAskedPixels.reset(); // moved to where it can be seen: saved where it is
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
    // Centred anew with the frame's real size, or moved to where it can be seen.
    if (FAskedPixels && (FDefaultLeft || FDefaultTop || FWantedPosition != wanted))
        FAskedPixels.reset();
    FAskedAt = FWantedPosition;
    FWindow.move(FWantedPosition);
}

QPoint TFramePlacer::SavedPosition() const {
    const QPoint at = FWindow.pos();
    if (FAskedPixels && at == FAskedAt)
        return *FAskedPixels;
    const QScreen* screen = FWindow.screen();
    return screen ? ToScreenPixels(at, {screen->geometry(), screen->devicePixelRatio()}) : at;
}

} // namespace lumetra
