#include "PrinterLayout.h"

#include "AdvanceIcon.h"
#include "GlyphButton.h"
#include "PortComboBox.h"
#include "PrinterUnit.h"
#include "StatusBar.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QToolButton>

namespace lumetra {

namespace {
constexpr int kClientWidth = 342;
constexpr int kClientHeight = 582;
constexpr const char* kStatusNotice =
    "Double-click: clear  \u00b7  Right-click: save  \u00b7  Esc: close";
} // namespace

void LayOutPrinterForm(TPrinterForm& form, const TPaperStrip& paper, const TGlyphSheet& glyphs) {
    form.setObjectName("PrinterForm");
    form.setWindowTitle(QString::fromUtf8(kWindowCaption));
    // The application's title, where the desktop shows one (task bars, icons).
    form.setWindowIconText(QString::fromUtf8(kApplicationTitle));
    // A dialog-style frame: title bar with system menu and close box, fixed size.
    form.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    form.setFixedSize(kClientWidth, kClientHeight);
    // 11 pixels high, as laid out; where MS Sans Serif is missing, the nearest
    // narrow sans serif keeps the captions inside their controls.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("Nimbus Sans Narrow"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(11);
    form.setFont(font);
    form.move(516, 117);

    form.FrontPanel = new QWidget(&form);
    form.FrontPanel->setObjectName("FrontPanel");
    form.FrontPanel->setGeometry(0, 0, 342, 33);
    form.FrontPanel->setAccessibleName(QStringLiteral("Controls"));

    form.InterfacePortLabel = new QLabel(QStringLiteral("Port"), form.FrontPanel);
    form.InterfacePortLabel->setObjectName("InterfacePortLabel");
    form.InterfacePortLabel->setGeometry(2, 6, 19, 13);

    auto* portList = new TPortComboBox(form.FrontPanel);
    portList->SetItemHeight(13);
    // The panel's colour, closed and open.
    QPalette face = portList->palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window})
        face.setColor(role, form.FrontPanel->palette().color(QPalette::Window));
    portList->setPalette(face);
    portList->view()->setPalette(face);
    form.InterfacePortComboBox = portList;
    form.InterfacePortComboBox->setObjectName("InterfacePortComboBox");
    form.InterfacePortComboBox->setGeometry(27, 6, 57, 21);
    form.InterfacePortComboBox->setEditable(false);
    // Tab and Alt+P reach it; a click opens it without taking the keys from the paper.
    form.InterfacePortComboBox->setFocusPolicy(Qt::TabFocus);
    form.InterfacePortComboBox->setToolTip(
        QStringLiteral("Serial interface port (restart required after change) ..."));
    form.InterfacePortComboBox->setAccessibleName(QStringLiteral("Port"));
    // The label names the list for assistive technology; its caption stays as it is
    // (no mnemonic mark: Alt+P is the window's action).
    form.InterfacePortLabel->setBuddy(form.InterfacePortComboBox);

    form.PrintButton = new QToolButton(form.FrontPanel);
    form.PrintButton->setObjectName("PrintButton");
    form.PrintButton->setGeometry(240, 4, 48, 25);
    form.PrintButton->setText(QStringLiteral("Print"));
    form.PrintButton->setCheckable(true);
    // Tab reaches the buttons; a click leaves the keys where they were.
    form.PrintButton->setFocusPolicy(Qt::TabFocus);
    form.PrintButton->setToolTip(QStringLiteral("Start/finish printing on the real printer ..."));
    form.PrintButton->setAccessibleName(QStringLiteral("Print"));

    form.AdvanceButton =
        new TGlyphRightButton(form.FrontPanel); // picture right of the caption, margin 0
    form.AdvanceButton->setObjectName("AdvanceButton");
    form.AdvanceButton->setGeometry(292, 4, 48, 25);
    form.AdvanceButton->setText(QStringLiteral("Adv"));
    form.AdvanceButton->setIcon(AdvanceIcon());
    form.AdvanceButton->setIconSize(QSize(16, 16));
    form.AdvanceButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    form.AdvanceButton->setFocusPolicy(Qt::TabFocus);
    form.AdvanceButton->setToolTip(QStringLiteral("Advance paper for one line ..."));
    form.AdvanceButton->setAccessibleName(QStringLiteral("Advance paper"));

    form.PrinterPaper = new TPaperView(paper, &form);
    form.PrinterPaper->setObjectName("PrinterPaper");
    form.PrinterPaper->setGeometry(1, 34, 340, 529);
    form.PrinterPaper->setToolTip(
        QStringLiteral("Double-click to clear, right-click to save ...\n"
                       "Ctrl+C: copy the view \u00b7 Ctrl+Shift+C: copy the sheet \u00b7 "
                       "Ctrl+P: print the sheet \u00b7 F1: all keys"));
    // The paper has the keys from the start, and takes them back on a click (from
    // the port list): they move through the history. Tab goes round the paper,
    // the port list, Print and Adv.
    form.PrinterPaper->setFocusPolicy(Qt::StrongFocus);
    form.PrinterPaper->setFocus(Qt::OtherFocusReason);
    QWidget::setTabOrder(form.PrinterPaper, form.InterfacePortComboBox);
    QWidget::setTabOrder(form.InterfacePortComboBox, form.PrintButton);
    QWidget::setTabOrder(form.PrintButton, form.AdvanceButton);

    form.PrinterFont = new QLabel(&form);
    form.PrinterFont->setObjectName("PrinterFont");
    form.PrinterFont->setGeometry(8, 40, kSheetWidth, kSheetHeight);
    form.PrinterFont->setPixmap(QPixmap::fromImage(
        QImage(glyphs.Row(0), kSheetWidth, kSheetHeight, kSheetWidth, QImage::Format_Grayscale8)));
    form.PrinterFont->hide();

    auto* statusBar = new TStatusBar(QString::fromUtf8(kStatusNotice), &form);
    form.StatusBar = statusBar;
    form.StatusBar->setObjectName("StatusBar");
    form.StatusBar->setGeometry(0, 563, 342, 19);
    form.StatusBar->setAccessibleName(QStringLiteral("Status"));
    form.InterfacePortStatus = statusBar->PortState();
    form.HistoryStatus = statusBar->HistoryPosition();
}

} // namespace lumetra
