#include "PrinterUnit.h"

#include "FramePlacer.h"
#include "KeyHelp.h"
#include "PaperAccessible.h"
#include "PortComboBox.h"
#include "PortControls.h"
#include "PrinterLayout.h"
#include "StatusBar.h"
#include "WindowActions.h"
#include "app/export/PaperExport.h"
#include "app/export/PrinterPresence.h"
#include "app/export/WindowPrinter.h"
#include "app/history/HistoryTools.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QToolButton>

namespace lumetra {

template <typename F> void TPrinterForm::Guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        HandleException(error, this);
    }
}

TPrinterForm::TPrinterForm(const std::filesystem::path& settingsFile,
                           const std::string& deviceFolder, const TRunSettings& run, int othersOpen)
    : FCore(std::make_unique<TPrinterCore>(settingsFile, deviceFolder, run)),
      FPrinter(std::make_unique<TWindowPrinter>(*this)),
      FPlacer(std::make_unique<TFramePlacer>(*this, othersOpen)) {
    // The core has read the settings and started a blank paper and the history.
    // The window and its controls next: the settings place it, and messages need
    // it as their parent.
    BuildComponents();
    ReadSettings();
    FHistoryTools = std::make_unique<THistoryTools>(*FCore, *this, *PrinterPaper, Bar());
    FExport = std::make_unique<TPaperExport>(*this, *FCore, Scrollback(), FImageFileName,
                                             [this](const QString& text) { Notice(text); });
    FExport->SelectedRows = [this] { return SelectedRows(); };
    FCore->Listen(*PrinterPaper);
    InstallPaperAccessibility();
    PrinterPaper->AccessibleText = [this] {
        // Asked by assistive technology at any time, from inside Qt: a journal
        // that cannot be read just gives no text.
        try {
            return ScrollbackText(Scrollback());
        } catch (const std::exception&) {
            return TViewText();
        }
    };
    BuildActions();
    // The port opens, then the reader starts; when the port fails, the message has
    // been shown and start-up goes on without it.
    WireCore();
    FCore->Start();
    // Bytes that could not be seen before the paper's next repaint anyway come
    // then, in one burst.
    PrinterPaper->OnRepainted = [this](std::chrono::steady_clock::time_point next) {
        FCore->NextRepaintAt(next);
    };
}

TPrinterForm::~TPrinterForm() {
    // The core's teardown: the bytes that arrived, the open document thrown away,
    // the settings (the window's position with them; a failure is shown and
    // teardown goes on), the reader, the port, the history. The position is
    // written only when it is not the one the file gave, so that an edit made to
    // the file while the window ran is kept.
    FHistoryTools->StopHearingHistory();
    FCore->Shutdown([this](TIniFile& settings) {
        // In screen pixels, as it was read while the window has not moved.
        const QPoint at = FPlacer->SavedPosition();
        if (FSavedLeft == at.x() && FSavedTop == at.y())
            return;
        settings.WriteInteger("Printer", "Left", at.x());
        settings.WriteInteger("Printer", "Top", at.y());
    });
    PrinterPaper->AccessibleText = nullptr; // the export goes first
    FExport.reset();
    FHistoryTools.reset();
}

void TPrinterForm::BuildComponents() {
    LayOutPrinterForm(*this, FCore->Paper(), FCore->Glyphs());
    FPortControls =
        std::make_unique<TPortControls>(PortList(), Bar(), Port(), FCore->Settings().Port);
    connect(InterfacePortComboBox, &QComboBox::activated, this,
            [this] { InterfacePortComboBoxClick(); });
    connect(PrintButton, &QToolButton::clicked, this, [this] { PrintButtonClick(); });
    connect(AdvanceButton, &QToolButton::clicked, this, [this] { AdvanceButtonClick(); });
    PrinterPaper->OnDoubleClick = [this] { PrinterPaperDblClick(); };
    PrinterPaper->OnMouseUp = [this](Qt::MouseButton button) { PrinterPaperMouseUp(button); };
    FCore->SetPaperObserver(PrinterPaper);
}

void TPrinterForm::WireCore() {
    // A message is never shown over an empty screen: the window it speaks of comes
    // first (at start-up, a port that does not open speaks before the program
    // entry has shown the window).
    connect(FCore.get(), &TPrinterCore::Message, this, [this](const std::string& text) {
        if (!isVisible() && !WarningsWithoutBoxes())
            show();
        ShowMessage(this, QString::fromStdString(text));
    });
    connect(FCore.get(), &TPrinterCore::Failed, this,
            [this](const std::exception& error) { HandleException(error, this); });
    connect(FCore.get(), &TPrinterCore::PortStatusChanged, this,
            [this] { FPortControls->ShowStatus(); });
}

void TPrinterForm::BuildActions() {
    AddWindowActions(*this);
    const auto on = [this](TCommand command, std::function<void()> handler) {
        OnWindowAction(*this, command, std::move(handler));
    };
    on(TCommand::Close, [this] { FormKeyPress(27); });
    on(TCommand::Copy, [this] { CopyClick(); });
    on(TCommand::CopySheet, [this] { FExport->CopySheet(); });
    on(TCommand::PrintSheet, [this] { PrintSheetClick(); });
    on(TCommand::Save, [this] { FExport->SaveDialog(); });
    on(TCommand::PortList, [this] { PortListClick(); });
    on(TCommand::Advance, [this] { AdvanceButtonClick(); });
    on(TCommand::Clear, [this] { PrinterPaperDblClick(); });
    on(TCommand::Menu, [this] { ShowCommandMenu(); });
    on(TCommand::Help, [this] { ShowKeyHelp(*this); });
    // The key is the button's click: the button goes down or up with it.
    QAction& print = WindowAction(*this, TCommand::Print);
    print.setCheckable(true);
    connect(PrintButton, &QToolButton::toggled, &print, &QAction::setChecked);
    on(TCommand::Print, [this] { PrintButton->click(); });
    FHistoryTools->AddActions();
}

void TPrinterForm::ShowCommandMenu() {
    // Made when first asked for: most sessions never open it.
    if (!FMenu) {
        FMenu = MakeCommandMenu(*this, this);
        FMenu->setToolTipsVisible(true);
    }
    // Once: the Menu key may come as a key and as the window system's context
    // menu event; and never over another popup (a field's own menu).
    if (FMenu->isVisible() || QApplication::activePopupWidget())
        return;
    // Where the keyboard is: below the focused control, or inside the paper's corner.
    QWidget* at = focusWidget() ? focusWidget() : PrinterPaper;
    const QPoint corner = at == PrinterPaper || !FrontPanel->isAncestorOf(at)
                              ? QPoint(4, 4)
                              : QPoint(0, at->height());
    FMenu->popup(at->mapToGlobal(corner));
}

// The Menu key, where the window system makes it a context menu event of its own
// (Shift+F10 on Windows); the mouse's right button stays the save dialog's.
void TPrinterForm::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() != QContextMenuEvent::Keyboard) {
        QWidget::contextMenuEvent(event);
        return;
    }
    ShowCommandMenu();
    event->accept();
}

void TPrinterForm::ReadSettings() {
    TIniFile& settings = FCore->SettingsFile();
    if (const std::string notice = settings.ReadProblemNotice(); !notice.empty())
        StatusBar->showMessage(QString::fromStdString(notice), kLongNoticeMs);
    FPortControls->FillList(); // selects the entry that matches, without regard to case
    const auto edge = [&settings](const char* key) -> std::optional<std::int32_t> {
        std::int32_t value = 0;
        if (!ParseIniInteger(settings.ReadString("Printer", key, ""), value))
            return std::nullopt;
        return value;
    };
    FSavedLeft = edge("Left");
    FSavedTop = edge("Top");
    FPlacer->Place(settings);
}

void TPrinterForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    FPlacer->FrameKnown();
}

void TPrinterForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FPlacer->FrameKnown();
}

// A key that reaches the window itself, which no shortcut took (the window was
// not the active one) and no control used, still does what the window's action
// for it does.
void TPrinterForm::keyPressEvent(QKeyEvent* event) {
    if (!TriggerWindowAction(*this, *event))
        QWidget::keyPressEvent(event);
}

void TPrinterForm::FormKeyPress(int key) {
    if (key != 27)
        return;
    // Escape is for the popup or the dialog that is open (the port list, a menu,
    // the save dialog), never for the window behind it: Qt hands a popup's keys
    // to the shortcuts of the window it belongs to.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->close();
        return;
    }
    close();
}

TPortComboBox& TPrinterForm::PortList() const {
    return *static_cast<TPortComboBox*>(InterfacePortComboBox);
}

TStatusBar& TPrinterForm::Bar() const {
    return *static_cast<TStatusBar*>(StatusBar);
}

void TPrinterForm::Notice(const QString& text, int ms) {
    StatusBar->showMessage(text, ms);
}

void TPrinterForm::InterfacePortComboBoxClick() {
    // Whatever way the port was chosen, the keys go back to the paper: the arrows
    // move through the history, and never switch the port by surprise.
    PrinterPaper->setFocus(Qt::OtherFocusReason);
    FCore->ChoosePort(PortList().ChosenName());
    FPortControls->ShowStatus();
}

void TPrinterForm::PortListClick() {
    // Open, the key closes it again, as Alt+Down does.
    if (InterfacePortComboBox->view()->isVisible()) {
        InterfacePortComboBox->hidePopup();
        return;
    }
    // Put there on purpose, the keys stay with the list until a port is chosen.
    InterfacePortComboBox->setFocus(Qt::ShortcutFocusReason);
    InterfacePortComboBox->showPopup();
}

QPrinter& TPrinterForm::Printer() {
    return FPrinter->Printer();
}

bool TPrinterForm::Printing() const {
    return FPrinter->Printing();
}

namespace {
// Print or Ctrl+P with no printer to print on (PrinterPresence.h).
const QString kNoPrinter = QStringLiteral("No printer is installed: add one to print");
} // namespace

void TPrinterForm::PrintButtonClick() {
    // What reached the port before the click belongs before it: off the printout
    // when Print goes down, on it when Print comes up.
    FCore->TakeArrived();
    // The reader reads nothing while the dialog is open or the document is begun
    // or ended; what arrives meanwhile waits in the driver's queue.
    const TPrinterCore::TReaderPause pause = FCore->PauseReader();
    Guarded([this] {
        if (!PrintButton->isChecked()) {
            if (!FCore->PrintUp())
                Notice(QStringLiteral("Nothing arrived while Print was down: no page was printed"));
            return;
        }
        if (!PrinterInstalled()) {
            PrintButton->setChecked(false);
            Notice(kNoPrinter);
            return;
        }
        // Cancel cancels, and a printer that refuses the document leaves it up.
        bool down = false;
        const auto settle = qScopeGuard([&] { PrintButton->setChecked(down); });
        down = FPrinter->PrintDown(*FCore);
    });
}

void TPrinterForm::AdvanceButtonClick() {
    FCore->Advance();
}

void TPrinterForm::PrinterPaperDblClick() {
    FHistoryTools->ClearSelection();
    FCore->Clear();
}

std::optional<TLineSelection::TRows> TPrinterForm::SelectedRows() const {
    return FHistoryTools->SelectedRows();
}

void TPrinterForm::CopyClick() {
    if (const auto rows = SelectedRows())
        FExport->CopyRows(rows->Top, rows->Bottom - rows->Top);
    else
        FExport->CopyView();
}

void TPrinterForm::PrinterPaperMouseUp(Qt::MouseButton button) {
    if (button == Qt::RightButton)
        FExport->SaveDialog();
}

void TPrinterForm::PrintSheetClick() {
    if (Printing())
        Notice(QStringLiteral("Print is down: release it first to print the sheet"));
    else if (!FExport->HasHistory())
        Notice(QStringLiteral("Nothing to print: there is no history (\"[History] Limit=0\")"));
    else if (!PrinterInstalled())
        Notice(kNoPrinter);
    else
        Guarded([this] { FPrinter->PrintSheet(*FCore, *FExport); });
}

} // namespace lumetra
