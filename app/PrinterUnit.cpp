#include "PrinterUnit.h"

#include "AdvanceIcon.h"
#include "GlyphButton.h"
#include "PaperExport.h"
#include "PortComboBox.h"
#include "Scrollback.h"
#include "StatusBar.h"
#include "UiDoorbell.h"
#include "Warnings.h"
#include "WindowPlacement.h"
#include "qtimage/PaperImage.h"
#include "serial/PortList.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPrintDialog>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace lumetra {

namespace {
constexpr int kClientWidth = 342;
constexpr int kClientHeight = 582;
constexpr int kNoticeMs = 15000; // how long a notice stays in the status bar
constexpr const char* kStatusNotice =
    "Double-click: clear  \u00b7  Right-click: save  \u00b7  Esc: close";

// Each line cut to a readable length: a name can be any length.
QString ForMessage(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = QString::fromStdString(ShortenForMessage(line.toStdString()));
    return lines.join(QLatin1Char('\n'));
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void ShowMessage(QWidget* parent, const QString& text) {
    ShowWarning(parent, QString::fromUtf8(kApplicationTitle), ForMessage(text));
}
} // namespace

std::filesystem::path DefaultSettingsFile() {
    const QByteArray folder =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toUtf8();
    return ChooseSettingsFile(SettingsFileName(),
                              std::filesystem::path(reinterpret_cast<const char8_t*>(
                                  folder.isEmpty() ? "" : folder.constData())));
}

void HandleException(const std::exception& error, QWidget* parent) {
    ShowMessage(parent, QString::fromUtf8(error.what()));
}

template <typename F> void TPrinterForm::Guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        HandleException(error, this);
    }
}

TPrinterForm::TPrinterForm(const std::filesystem::path& settingsFile,
                           const std::string& deviceFolder) {
    FPort.DeviceFolder = deviceFolder;
    // The window and its controls first: the settings place it, and messages need it
    // as their parent.
    BuildComponents();
    // Then the settings: the port, its line speed and receive queue, the position.
    IniFile = std::make_unique<TIniFile>(settingsFile);
    ReadSettings();
    // The interpreter and the paper start blank, before anything can draw on them.
    FStream.ResetStream();
    FPaper.ClearPaper();
    // The history of this and earlier sessions, before any byte can arrive.
    StartHistory(settingsFile);
    FExport = std::make_unique<TPaperExport>(*this);
    // The port opens before the reader starts; when it fails, the message has been
    // shown and start-up goes on without it.
    FPort.OnMessage = [this](const std::string& text) {
        ShowMessage(this, QString::fromStdString(text));
    };
    // Either thread rings; the state is read again on this one.
    FPortDoorbell = new TUiDoorbell([this] { ShowPortStatus(); }, this);
    FPort.OnStatus = [this] { FPortDoorbell->Ring(); };
    FPort.OpenPort();
    ShowPortStatus();
    // The reader last: from its first byte on, everything it hands over has a
    // window, a paper and a history to go to.
    FDoorbell = new TUiDoorbell(
        [this] {
            if (!ReaderThread)
                return;
            // The bytes of the hand-over show together, in one repaint.
            PrinterPaper->HoldChanges();
            ReaderThread->ServeHandOver();
            PrinterPaper->TakeHeldChanges();
        },
        this);
    ReaderThread = std::make_unique<XInterface>(
        FPort, FTerminated, [this](std::uint8_t b) { ProcessByte(b); },
        [this] { FDoorbell->Ring(); });
    // Bytes that could not be seen before the paper's next repaint anyway come
    // then, in one burst.
    PrinterPaper->OnRepainted = [this](std::chrono::steady_clock::time_point next) {
        if (ReaderThread)
            ReaderThread->NextRepaintAt(next);
    };
}

TPrinterForm::~TPrinterForm() {
    // What reached the port before the close is on the paper and in the journal.
    TakeArrivedBytes();
    // An open print document is thrown away first: closing never prints half a job.
    AbortPrinting();
    // The settings are written while the port and position are still known; a failure
    // is shown and teardown goes on.
    Guarded([this] { WriteSettings(); });
    // The reader ends before the port closes, so that it never reads a closed port (a
    // hand-over it waits in is still served).
    FTerminated = true;
    ReaderThread.reset();
    FPort.OnStatus = nullptr;
    FPort.ClosePort();
    // Everything the paper received is in the journal's hands: write it out.
    FExport.reset();
    FScrollback.reset();
    // Then the settings file, and the hooks the application, the interpreter and the
    // paper hold into this window.
    IniFile.reset();
    qApp->removeEventFilter(this);
    FStream.SetHardCopy(nullptr);
    FPaper.SetObserver(nullptr);
    // The dialog refers to the printer, which goes before the child widgets do.
    delete FPrintDialog;
    FPrintDialog = nullptr;
}

void TPrinterForm::BuildComponents() {
    setObjectName("PrinterForm");
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    // The application's title, where the desktop shows one (task bars, icons).
    setWindowIconText(QString::fromUtf8(kApplicationTitle));
    // A dialog-style frame: title bar with system menu and close box, fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    // 11 pixels high, as laid out; where MS Sans Serif is missing, the nearest
    // narrow sans serif keeps the captions inside their controls.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("Nimbus Sans Narrow"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(11);
    setFont(font);
    move(516, 117);

    FrontPanel = new QWidget(this);
    FrontPanel->setObjectName("FrontPanel");
    FrontPanel->setGeometry(0, 0, 342, 33);

    InterfacePortLabel = new QLabel(QStringLiteral("Port"), FrontPanel);
    InterfacePortLabel->setObjectName("InterfacePortLabel");
    InterfacePortLabel->setGeometry(2, 6, 19, 13);

    auto* portList = new TPortComboBox(FrontPanel);
    portList->OnOpening = [this] { FillPortList(); };
    portList->SetItemHeight(13);
    // The panel's colour, closed and open.
    QPalette face = portList->palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window})
        face.setColor(role, FrontPanel->palette().color(QPalette::Window));
    portList->setPalette(face);
    portList->view()->setPalette(face);
    InterfacePortComboBox = portList;
    InterfacePortComboBox->setObjectName("InterfacePortComboBox");
    InterfacePortComboBox->setGeometry(27, 6, 57, 21);
    InterfacePortComboBox->setEditable(false);
    InterfacePortComboBox->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    InterfacePortComboBox->setToolTip(
        QStringLiteral("Serial interface port (restart required after change) ..."));
    connect(InterfacePortComboBox, &QComboBox::activated, this,
            [this] { InterfacePortComboBoxClick(); });

    PrintButton = new QToolButton(FrontPanel);
    PrintButton->setObjectName("PrintButton");
    PrintButton->setGeometry(240, 4, 48, 25);
    PrintButton->setText(QStringLiteral("Print"));
    PrintButton->setCheckable(true);
    PrintButton->setFocusPolicy(Qt::NoFocus);
    PrintButton->setToolTip(QStringLiteral("Start/finish printing on the real printer ..."));
    connect(PrintButton, &QToolButton::clicked, this, [this] { PrintButtonClick(); });

    AdvanceButton = new TGlyphRightButton(FrontPanel); // picture right of the caption, margin 0
    AdvanceButton->setObjectName("AdvanceButton");
    AdvanceButton->setGeometry(292, 4, 48, 25);
    AdvanceButton->setText(QStringLiteral("Adv"));
    AdvanceButton->setIcon(AdvanceIcon());
    AdvanceButton->setIconSize(QSize(16, 16));
    AdvanceButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    AdvanceButton->setFocusPolicy(Qt::NoFocus);
    AdvanceButton->setToolTip(QStringLiteral("Advance paper for one line ..."));
    connect(AdvanceButton, &QToolButton::clicked, this, [this] { AdvanceButtonClick(); });

    PrinterPaper = new TPaperView(FPaper, this);
    PrinterPaper->setObjectName("PrinterPaper");
    PrinterPaper->setGeometry(1, 34, 340, 529);
    PrinterPaper->setToolTip(
        QStringLiteral("Double-click to clear, right-click to save ...\n"
                       "Ctrl+C: copy the view \u00b7 Ctrl+Shift+C: copy the sheet \u00b7 "
                       "Ctrl+P: print the sheet"));
    // A click on the paper takes the keyboard focus (from the port list): the
    // keys then move through the history.
    PrinterPaper->setFocusPolicy(Qt::ClickFocus);
    PrinterPaper->OnDoubleClick = [this] { PrinterPaperDblClick(); };
    PrinterPaper->OnMouseUp = [this](Qt::MouseButton button) { PrinterPaperMouseUp(button); };
    FPaper.SetObserver(PrinterPaper);

    PrinterFont = new QLabel(this);
    PrinterFont->setObjectName("PrinterFont");
    PrinterFont->setGeometry(8, 40, kSheetWidth, kSheetHeight);
    PrinterFont->setPixmap(QPixmap::fromImage(
        QImage(FSheet.Row(0), kSheetWidth, kSheetHeight, kSheetWidth, QImage::Format_Grayscale8)));
    PrinterFont->hide();

    auto* statusBar = new TStatusBar(QString::fromUtf8(kStatusNotice), this);
    StatusBar = statusBar;
    StatusBar->setObjectName("StatusBar");
    StatusBar->setGeometry(0, 563, 342, 19);
    InterfacePortStatus = statusBar->PortState();
    HistoryStatus = statusBar->HistoryPosition();
    PrinterPaper->OnWheel = [this](int steps) {
        if (FScrollback)
            FScrollback->Wheel(steps);
    };

    // Key preview: the window sees every key before the control that has focus.
    qApp->installEventFilter(this);
}

void TPrinterForm::ReadSettings() {
    if (!IniFile->ReadProblem().empty())
        StatusBar->showMessage(
            QStringLiteral("Settings not read (%1), defaults in use: %2")
                .arg(QString::fromStdString(IniFile->ReadProblem()),
                     QString::fromStdString(ShortenForMessage(PathText(IniFile->FileName())))),
            kNoticeMs);
    FPort.PortName = IniFile->ReadString("Interface", "Port", "COM1");
    FSettingsPort = FPort.PortName;
    FillPortList(); // selects the entry that matches, without regard to case
    FPort.FBaud = IniFile->ReadInteger("Interface", "Baud", 9600);
    FPort.FBuffer = IniFile->ReadInteger("Interface", "Buffer", 4096);
    // Left and Top are the outer frame's position; the defaults centre it.
    // The platform window is not made yet: so Qt asks the window manager to put the
    // frame, not the inner window, at the position (north-west gravity).
    const QPoint centre = CentredPosition(WorkSize(), frameGeometry().size());
    std::int32_t left = 0, top = 0;
    FDefaultLeft = !ParseIniInteger(IniFile->ReadString("Printer", "Left", ""), left);
    FDefaultTop = !ParseIniInteger(IniFile->ReadString("Printer", "Top", ""), top);
    PlaceWindow(QPoint(FDefaultLeft ? centre.x() : left, FDefaultTop ? centre.y() : top));
}

QSize TPrinterForm::WorkSize() const {
    return screen() ? screen()->availableGeometry().size() : QSize(kClientWidth, kClientHeight);
}

void TPrinterForm::PlaceWindow(QPoint frame) {
    QList<QRect> workAreas;
    for (const QScreen* s : QGuiApplication::screens())
        workAreas.push_back(s->availableGeometry());
    const QRect outer = frameGeometry();
    const int title = geometry().top() - outer.top();
    FWantedPosition =
        VisiblePosition(frame, outer.size(), std::max(title, kAssumedTitleHeight), workAreas);
    if (!FFramePlaced)
        move(FWantedPosition);
}

// Until the window manager has framed the window its frame's size is not known
// and the position applies to the inner window: once it is known, the frame is put
// where it belongs (a default position centred with the frame's real size).
void TPrinterForm::FrameKnown() {
    if (FFramePlaced || frameGeometry().size() == size())
        return;
    FFramePlaced = true;
    const QPoint centre = CentredPosition(WorkSize(), frameGeometry().size());
    const QPoint wanted(FDefaultLeft ? centre.x() : FWantedPosition.x(),
                        FDefaultTop ? centre.y() : FWantedPosition.y());
    const QPoint before = FWantedPosition;
    PlaceWindow(wanted);
    if (FWantedPosition == before)
        return;
    move(FWantedPosition);
}

void TPrinterForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    FrameKnown();
}

void TPrinterForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FrameKnown();
}

// "[History] Limit=" megabytes of journal beside the settings file; 0 keeps none.
void TPrinterForm::StartHistory(const std::filesystem::path& settingsFile) {
    const int limit = IniFile->ReadInteger("History", "Limit", 64);
    if (limit <= 0)
        return;
    TJournalOptions options;
    options.Folder = settingsFile.parent_path() / (settingsFile.stem().string() + ".journal");
    options.LimitBytes = static_cast<std::uint64_t>(limit) << 20;
    FScrollback = std::make_unique<TScrollback>(
        options, FSheet, *PrinterPaper,
        [this](const QString& position) {
            static_cast<TStatusBar*>(StatusBar)->ShowHistoryPosition(position);
        },
        [this](const QString& text) { StatusBar->showMessage(text, kNoticeMs); });
}

void TPrinterForm::WriteSettings() {
    IniFile->WriteString("Interface", "Port", FPort.PortName);
    IniFile->WriteInteger("Printer", "Left", x());
    IniFile->WriteInteger("Printer", "Top", y());
}

bool TPrinterForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            FormKeyPress(27);
            return true;
        }
        if (FExport && FExport->Key(*key))
            return true;
        if (HistoryKey(static_cast<QWidget*>(watched), *key))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The scroll keys move through the history wherever the focus is in the window,
// except that the port list keeps its arrow keys: Page Up, Page Down, Home and
// End never change the port, with or without a history. The open list (a window
// of its own) keeps all of its keys.
bool TPrinterForm::HistoryKey(QWidget* watched, const QKeyEvent& key) {
    QComboBox& list = *InterfacePortComboBox;
    if (list.view()->isVisible() && (watched == list.view() || list.view()->isAncestorOf(watched)))
        return false;
    const bool inList = watched == &list || list.isAncestorOf(watched);
    const bool pageKey = key.key() == Qt::Key_PageUp || key.key() == Qt::Key_PageDown ||
                         key.key() == Qt::Key_Home || key.key() == Qt::Key_End;
    if (inList && !pageKey)
        return false;
    const bool plain = (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && FScrollback && FScrollback->Key(key.key()))
        return true;
    return inList;
}

void TPrinterForm::FormKeyPress(int key) {
    if (key == 27)
        close();
}

void TPrinterForm::ProcessByte(std::uint8_t b) {
    ++FBytesProcessed;
    Guarded([&] { FStream.ProcessByte(b); });
    if (FScrollback)
        FScrollback->Byte(b);
}

void TPrinterForm::FillPortList() {
    QComboBox& list = *InterfacePortComboBox;
    const QSignalBlocker quiet(list);
    list.clear();
    const auto listed = [&list](const QString& name) {
        for (int i = 0; i < list.count(); ++i)
            if (list.itemData(i).toString().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    for (const TPortEntry& port : ListPorts(FPort.DeviceFolder)) {
        const QString name = QString::fromStdString(port.Name);
        list.addItem(QString::fromStdString(port.Text), name);
        // The name the entry stands for, and the device behind it:
        // "COM3 (/dev/ttyS2)", "/dev/serial/by-id/usb-... (/dev/ttyUSB0)".
        QString tip = name;
        if (!port.Device.empty() && port.Device != port.Name)
            tip += QStringLiteral(" (%1)").arg(QString::fromStdString(port.Device));
        list.setItemData(list.count() - 1, tip, Qt::ToolTipRole);
    }
    // A port named by hand in the settings file is offered too, for the whole
    // session: a failed pick of another port must not lose it. So is the one in use.
    for (const std::string& own : {FSettingsPort, FPort.PortName}) {
        const QString name = QString::fromStdString(own);
        if (!name.isEmpty() && !listed(name))
            list.addItem(name, name);
    }
    ShowPortStatus();
}

void TPrinterForm::ShowPortStatus() {
    const TPortStatus status = FPort.Status();
    // The port in use is chosen in the list; a port that failed to open is not.
    int chosen = -1;
    if (status.State == TPortState::Connected || status.State == TPortState::Waiting ||
        status.State == TPortState::Closed) {
        const QString current = QString::fromStdString(FPort.PortName);
        for (int i = 0; i < InterfacePortComboBox->count() && chosen < 0; ++i)
            if (InterfacePortComboBox->itemData(i).toString().compare(current,
                                                                      Qt::CaseInsensitive) == 0)
                chosen = i;
    }
    if (!InterfacePortComboBox->view()->isVisible())
        InterfacePortComboBox->setCurrentIndex(chosen);
    const int shownAt = InterfacePortComboBox->findData(QString::fromStdString(status.Name));
    const std::string shown =
        shownAt >= 0 ? InterfacePortComboBox->itemText(shownAt).toStdString() : std::string();
    const QString text = QString::fromStdString(PortStatusText(status, shown));
    // A long device name gives way in the middle, so that the state stays in view.
    const int room =
        StatusBar->width() - 2 * StatusBar->style()->pixelMetric(QStyle::PM_LayoutLeftMargin) - 8;
    InterfacePortStatus->setText(
        InterfacePortStatus->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
    InterfacePortStatus->setToolTip(text);
}

void TPrinterForm::InterfacePortComboBoxClick() {
    if (!static_cast<TPortComboBox*>(InterfacePortComboBox)->DroppedDown() && focusWidget())
        focusWidget()->clearFocus();
    const int index = InterfacePortComboBox->currentIndex();
    const QVariant name = InterfacePortComboBox->itemData(index);
    const std::string chosen =
        (name.isValid() ? name.toString() : InterfacePortComboBox->currentText()).toStdString();
    // A port that failed to open is not in use: picking it again tries again.
    const bool failed = FPort.Status().State == TPortState::Failed;
    if (chosen != FPort.PortName || failed) {
        TakeArrivedBytes(); // from the port that is closed now
        FPort.PortName = chosen;
        FPort.OpenPort();
    }
    ShowPortStatus();
}

QPrinter& TPrinterForm::Printer() {
    if (!FPrinter) {
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        FPrinterDevice = std::make_unique<TQtPrinterDevice>(*FPrinter);
        FMirror = std::make_unique<TPrinterMirror>(*FPrinterDevice);
        FStream.SetHardCopy(FMirror.get());
    }
    return *FPrinter;
}

void TPrinterForm::TakeArrivedBytes() {
    if (!ReaderThread)
        return;
    PrinterPaper->HoldChanges();
    ReaderThread->TakeArrived();
    PrinterPaper->TakeHeldChanges();
}

void TPrinterForm::PrintButtonClick() {
    // What reached the port before the click belongs before it: off the printout
    // when Print goes down, on it when Print comes up.
    TakeArrivedBytes();
    // The reader reads nothing while the dialog is open or the document is begun
    // or ended; what arrives meanwhile waits in the driver's queue.
    ReaderThread->Suspend();
    struct TResume {
        XInterface& Reader;
        ~TResume() { Reader.Resume(); }
    } resume{*ReaderThread};
    Guarded([this] {
        QPrinter& printer = Printer();
        if (PrintButton->isChecked()) {
            FMirror->ResetPen();
            printer.setDocName(windowTitle());
            if (!FPrintDialog)
                FPrintDialog = new QPrintDialog(&printer, this);
            if (FPrintDialog->exec() != QDialog::Accepted) {
                PrintButton->setChecked(false); // Cancel cancels
                return;
            }
            try {
                FPrinterDevice->Begin();
            } catch (...) {
                PrintButton->setChecked(false);
                throw;
            }
        } else if (!FPrinterDevice->End()) {
            StatusBar->showMessage(
                QStringLiteral("Nothing arrived while Print was down: no page was printed"), 5000);
        }
    });
}

void TPrinterForm::AbortPrinting() {
    if (FPrinterDevice)
        FPrinterDevice->Abort();
}

void TPrinterForm::AdvanceButtonClick() {
    Guarded([this] { FStream.AdvanceLine(); });
    if (FScrollback)
        FScrollback->Advance();
}

void TPrinterForm::PrinterPaperDblClick() {
    FPaper.ClearPaper();
    if (FScrollback)
        FScrollback->Clear();
}

void TPrinterForm::PrinterPaperMouseUp(Qt::MouseButton button) {
    if (button == Qt::RightButton)
        FExport->SaveDialog();
}

void TPrinterForm::PrintSheetClick() {
    if (Printing()) {
        StatusBar->showMessage(QStringLiteral("Print is down: release it first to print the sheet"),
                               5000);
        return;
    }
    if (!FExport->HasHistory()) {
        StatusBar->showMessage(
            QStringLiteral("Nothing to print: there is no history (\"[History] Limit=0\")"), 5000);
        return;
    }
    Guarded([this] {
        QPrinter& printer = Printer();
        printer.setDocName(windowTitle());
        if (!FPrintDialog)
            FPrintDialog = new QPrintDialog(&printer, this);
        if (FPrintDialog->exec() != QDialog::Accepted)
            return;
        // The live paper must not draw into this document while it is printed.
        FStream.SetHardCopy(nullptr);
        struct TReattach {
            TPrintStream& Stream;
            THardCopyHooks* Hooks;
            ~TReattach() { Stream.SetHardCopy(Hooks); }
        } reattach{FStream, FMirror.get()};
        try {
            FExport->PrintSheet(*FPrinterDevice);
        } catch (...) {
            FPrinterDevice->Abort();
            throw;
        }
    });
}

} // namespace lumetra
