#include "StatusBar.h"

#include <QAccessible>

#include <QFontMetrics>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace lumetra {

namespace {
const QChar kPartSeparator(0x00b7);
const QString kEllipsis = QStringLiteral("\u2026");

// `text` up to position `end`, without the spaces and separators before it.
QString HeadBefore(const QString& text, qsizetype end) {
    while (end > 0 && (text[end - 1].isSpace() || text[end - 1] == kPartSeparator))
        --end;
    return text.left(end);
}
} // namespace

QString FitAtWordBoundary(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // The longest head that fits with the ellipsis: whole parts if any fit, else
    // whole words.
    for (const bool partsOnly : {true, false}) {
        for (qsizetype i = text.size() - 1; i > 0; --i) {
            if (!text[i].isSpace() || text[i - 1].isSpace())
                continue; // a cut goes where a word ends
            qsizetype next = i;
            while (next < text.size() && text[next].isSpace())
                ++next;
            if (partsOnly && (next == text.size() || text[next] != kPartSeparator))
                continue;
            const QString head = HeadBefore(text, i);
            if (!head.isEmpty() && metrics.horizontalAdvance(head + kEllipsis) <= width)
                return head + kEllipsis;
        }
    }
    return metrics.horizontalAdvance(kEllipsis) <= width ? kEllipsis : QString();
}

namespace {
// The label's whole text as its accessible name, and the change told to the
// accessibility layer (a screen reader reads a status label when its name changes).
void Announce(QLabel* label, const QString& text) {
    label->setAccessibleName(text);
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}
} // namespace

// A place of the bar: shows as much of its whole text as fits, at a word
// boundary, and the whole text as its tooltip.
class TStatusBar::TPlace final : public QLabel {
  public:
    explicit TPlace(QWidget* parent) : QLabel(parent) {
        setMinimumWidth(1); // a long text gives way rather than widening the bar
    }
    void SetWholeText(const QString& text) {
        const bool changed = text != FWhole;
        FWhole = text;
        setToolTip(text);
        Refit();
        // A screen reader hears the whole text when it changes, shortened or not.
        if (changed)
            Announce(this, text);
    }
    const QString& WholeText() const { return FWhole; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Refit();
    }

  private:
    void Refit() {
        const QString shown = FitAtWordBoundary(FWhole, fontMetrics(), contentsRect().width());
        if (shown != text())
            setText(shown);
    }
    QString FWhole;
};

TStatusBar::TStatusBar(const QString& hint, QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    // The connection state first; the hint or the history position take the rest.
    FPortState = new QLabel(this);
    FPortState->setObjectName("InterfacePortStatus");
    addWidget(FPortState);
    FHint = new TPlace(this);
    FHint->setObjectName("StatusHint");
    FHint->SetWholeText(hint);
    addWidget(FHint, 1);
    FHistory = new TPlace(this);
    FHistory->setObjectName("HistoryStatus");
    addWidget(FHistory, 1);
    FMessage = new TPlace(this);
    FMessage->setObjectName("StatusMessage");
    addWidget(FMessage, 1);
    // QStatusBar hides the other places only when they are visible at the time, and
    // shows them all again afterwards: who shows is decided here, after it.
    connect(this, &QStatusBar::messageChanged, this, [this] { Arrange(); });
    Arrange();
}

QLabel* TStatusBar::HistoryPosition() const {
    return FHistory;
}
QLabel* TStatusBar::Hint() const {
    return FHint;
}
QLabel* TStatusBar::Message() const {
    return FMessage;
}

void TStatusBar::ShowPortState(const QString& text) {
    const int room = width() - 2 * style()->pixelMetric(QStyle::PM_LayoutLeftMargin) - 8;
    FPortState->setText(FPortState->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
    FPortState->setToolTip(text);
    if (FPortState->accessibleName() != text)
        Announce(FPortState, text);
}

void TStatusBar::ShowHistoryPosition(const QString& text) {
    FHistory->SetWholeText(text);
    Arrange();
}

void TStatusBar::Arrange() {
    const QString message = currentMessage();
    const bool passing = !message.isEmpty();
    const bool scrolledBack = !FHistory->WholeText().isEmpty();
    FMessage->SetWholeText(message);
    FMessage->setVisible(passing);
    FPortState->setVisible(!passing);
    FHistory->setVisible(!passing && scrolledBack);
    FHint->setVisible(!passing && !scrolledBack);
}

// The bar's panel and the frames of the places that show, as QStatusBar paints
// them, but not its message's text: the message's place shows that.
void TStatusBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QStyleOption panel;
    panel.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &panel, &painter, this);
    if (!currentMessage().isEmpty())
        return; // QStatusBar frames no place while a message shows
    for (QWidget* place : {static_cast<QWidget*>(FPortState), static_cast<QWidget*>(FHint),
                           static_cast<QWidget*>(FHistory)}) {
        const QRect frame = place->geometry().adjusted(-2, -1, 2, 1);
        if (!place->isVisible() || !event->rect().intersects(frame))
            continue;
        QStyleOption option(0);
        option.rect = frame;
        option.palette = palette();
        option.state = QStyle::State_None;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &option, &painter, place);
    }
}

} // namespace lumetra
