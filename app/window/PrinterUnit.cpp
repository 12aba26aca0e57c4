#include "PrinterUnit.h"

#include "FramePlacer.h"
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

#include <QKeyEvent>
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
                           const std::string& deviceFolder)
    : FCore(std::make_unique<TPrinterCore>(settingsFile, deviceFolder)),
      FPrinter(std::make_unique<TWindowPrinter>(*this)),
      FPlacer(std::make_unique<TFramePlacer>(*this)) {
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
            return QString::fromStdString(FExport->ViewText());
        } catch (const std::exception&) {
            return QString();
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
    // teardown goes on), the reader, the port, the history.
    FHistoryTools->StopHearingHistory();
    FCore->Shutdown([this](TIniFile& settings) {
        const QPoint at = FPlacer->SavedPosition(); // in screen pixels, as it was read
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
    connect(FCore.get(), &TPrinterCore::Message, this,
            [this](const std::string& text) { ShowMessage(this, QString::fromStdString(text)); });
    connect(FCore.get(), &TPrinterCore::Failed, this,
            [this](const std::exception& error) { HandleException(error, this); });
    connect(FCore.get(), &TPrinterCore::PortStatusChanged, this,
            [this] { FPortControls->ShowStatus(); });
}

void TPrinterForm::BuildActions() {
    const auto add = [this](const QList<QKeySequence>& keys, std::function<void()> handler) {
        AddWindowAction(*this, keys, std::move(handler));
    };
    // Esc closes whatever modifier is held with it.
    add({Qt::Key_Escape, Qt::SHIFT | Qt::Key_Escape, Qt::CTRL | Qt::Key_Escape,
         Qt::ALT | Qt::Key_Escape},
        [this] { FormKeyPress(27); });
    add({Qt::CTRL | Qt::Key_C}, [this] { CopyClick(); });
    add({Qt::CTRL | Qt::SHIFT | Qt::Key_C}, [this] { FExport->CopySheet(); });
    add({Qt::CTRL | Qt::Key_P}, [this] { PrintSheetClick(); });
    add({Qt::CTRL | Qt::Key_S}, [this] { FExport->SaveDialog(); });
    FHistoryTools->AddActions();
}

void TPrinterForm::ReadSettings() {
    TIniFile& settings = FCore->SettingsFile();
    if (const std::string notice = settings.ReadProblemNotice(); !notice.empty())
        StatusBar->showMessage(QString::fromStdString(notice), kLongNoticeMs);
    FPortControls->FillList(); // selects the entry that matches, without regard to case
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
    if (key == 27)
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
    if (!PortList().DroppedDown() && focusWidget())
        focusWidget()->clearFocus();
    FCore->ChoosePort(PortList().ChosenName());
    FPortControls->ShowStatus();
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
