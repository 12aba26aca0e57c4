#include "PrinterCore.h"

#include "UiDoorbell.h"

#include <QStandardPaths>

#include <algorithm>

namespace lumetra {

std::filesystem::path DefaultSettingsFile() {
    const QByteArray folder =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toUtf8();
    return ChooseSettingsFile(SettingsFileName(),
                              std::filesystem::path(reinterpret_cast<const char8_t*>(
                                  folder.isEmpty() ? "" : folder.constData())),
                              InstalledProgramFolder(ExecutablePath().parent_path()));
}

// The journal's ear on the paper events: first in line after the interpreter.
class TPrinterCore::THistoryRecorder final : public TPaperListener {
  public:
    explicit THistoryRecorder(THistory& history) : FHistory(history) {}
    void PaperByte(std::uint8_t b) override { FHistory.Byte(b); }
    void PaperAdvanced() override { FHistory.Advance(); }
    void PaperCleared() override { FHistory.Clear(); }

  private:
    THistory& FHistory;
};

TPrinterCore::TPrinterCore(const std::filesystem::path& settingsFile,
                           const std::string& deviceFolder, const TRunSettings& run) {
    FIniFile = std::make_unique<TIniFile>(settingsFile);
    FSettings.Port = FIniFile->ReadString("Interface", "Port", FSettings.Port);
    FSettings.Baud = FIniFile->ReadInteger("Interface", "Baud", FSettings.Baud);
    FSettings.Buffer = FIniFile->ReadInteger("Interface", "Buffer", FSettings.Buffer);
    FSettings.IdleSeconds = FIniFile->ReadInteger("Interface", "Idle", FSettings.IdleSeconds);
    // A day at most; a negative value is no setting.
    if (FSettings.IdleSeconds < 0)
        FSettings.IdleSeconds = TCoreSettings{}.IdleSeconds;
    FSettings.IdleSeconds = std::min(FSettings.IdleSeconds, 24 * 60 * 60);
    FSettings.HistoryLimitMb = FIniFile->ReadInteger("History", "Limit", FSettings.HistoryLimitMb);
    // A file that names no port gets the one in use at exit, so that it shows
    // what to edit; one that names a port keeps it (and any edit made to it while
    // the window runs) unless another is chosen in the window.
    FWritePort = !run.Port && FIniFile->ReadString("Interface", "Port", "").empty();
    FFirstStart = FWritePort;
    if (run.Port)
        FSettings.Port = *run.Port;
    if (run.Baud)
        FSettings.Baud = *run.Baud;
    // The port is named now (the port list shows it); it opens in Start().
    TPortSettings port;
    port.Name = FSettings.Port;
    port.Baud = FSettings.Baud;
    port.Buffer = FSettings.Buffer;
    port.SenderLimits.IdleMs = FSettings.IdleSeconds * 1000;
    port.DeviceFolder = deviceFolder;
    FPort.SetSettings(port);
    // The interpreter and the paper start blank, before anything can draw on them.
    FStream.ResetStream();
    FPaper.ClearPaper();
    // The history of this and earlier sessions, before any byte can arrive.
    if (FSettings.HistoryLimitMb > 0) {
        TJournalOptions options;
        options.Folder = settingsFile.parent_path() / (settingsFile.stem().string() + ".journal");
        options.LimitBytes = static_cast<std::uint64_t>(FSettings.HistoryLimitMb) << 20;
        FHistory = std::make_unique<THistory>(options, FSheet);
        FRecorder = std::make_unique<THistoryRecorder>(*FHistory);
        FListeners.push_back(FRecorder.get());
    }
}

TPrinterCore::~TPrinterCore() {
    Shutdown();
}

template <typename F> void TPrinterCore::Guarded(F&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        emit Failed(error);
    }
}

// Each listener hears the event even when one before it failed. A listener that
// removes itself while it is told is not told again.
template <typename F> void TPrinterCore::Tell(F&& event) {
    const std::vector<TPaperListener*> listeners = FListeners;
    for (TPaperListener* listener : listeners)
        if (std::find(FListeners.begin(), FListeners.end(), listener) != FListeners.end())
            Guarded([&] { event(*listener); });
}

void TPrinterCore::Listen(TPaperListener& listener) {
    LUMETRA_OWN_THREAD(FUiThread);
    if (std::find(FListeners.begin(), FListeners.end(), &listener) == FListeners.end())
        FListeners.push_back(&listener);
}

void TPrinterCore::StopListening(TPaperListener& listener) {
    LUMETRA_OWN_THREAD(FUiThread);
    std::erase(FListeners, &listener);
}

void TPrinterCore::Start() {
    LUMETRA_OWN_THREAD(FUiThread);
    if (FReader || FShutDown)
        return;
    // Either thread rings; the state is read again on this one.
    FPortDoorbell = std::make_unique<TUiDoorbell>([this] {
        emit PortStatusChanged();
        // A failure the reader found (a host that does not resolve) is told here.
        const std::string late = FPort.TakeLateMessage();
        if (!late.empty())
            emit Message(late);
    });
    FPort.SetStatusHandler([this] { FPortDoorbell->Ring(); });
    // The first open, at a first start, also says how to pick the right port.
    FPort.SetMessageHandler([this](const std::string& text) {
        emit Message(FFirstStart ? text + "\n\n" + kFirstStartPortHint : text);
    });
    FPort.OpenPort();
    FPort.SetMessageHandler([this](const std::string& text) { emit Message(text); });
    emit PortStatusChanged();
    FDoorbell = std::make_unique<TUiDoorbell>([this] { ServeHandOver(); });
    FReader = std::make_unique<XInterface>(
        FPort, FTerminated, [this](std::uint8_t b) { Byte(b); }, [this] { FDoorbell->Ring(); });
}

// The bytes the reader hands over in `serve` reach the listeners between the two
// ends of one hand-over.
template <typename F> void TPrinterCore::HandOver(F&& serve) {
    if (!FReader)
        return;
    Tell([](TPaperListener& l) { l.HandOverBegins(); });
    serve(*FReader);
    Tell([](TPaperListener& l) { l.HandOverEnds(); });
}

void TPrinterCore::ServeHandOver() {
    HandOver([](XInterface& reader) { reader.ServeHandOver(); });
}

void TPrinterCore::Byte(std::uint8_t b) {
    LUMETRA_OWN_THREAD(FUiThread);
    ++FBytesProcessed;
    Guarded([&] { FStream.ProcessByte(b); });
    Tell([b](TPaperListener& l) { l.PaperByte(b); });
}

void TPrinterCore::Advance() {
    LUMETRA_OWN_THREAD(FUiThread);
    Guarded([this] { FStream.AdvanceLine(); });
    Tell([](TPaperListener& l) { l.PaperAdvanced(); });
}

void TPrinterCore::Clear() {
    LUMETRA_OWN_THREAD(FUiThread);
    FPaper.ClearPaper();
    Tell([](TPaperListener& l) { l.PaperCleared(); });
}

void TPrinterCore::TakeArrived() {
    LUMETRA_OWN_THREAD(FUiThread);
    HandOver([](XInterface& reader) { reader.TakeArrived(); });
}

void TPrinterCore::ChoosePort(const std::string& name) {
    LUMETRA_OWN_THREAD(FUiThread);
    // A port that failed to open, or a pseudo-terminal that closed, is not in use:
    // picking it again tries again. A network port picked again starts afresh, so
    // that a sender that holds it without sending can be sent away by hand.
    const TPortState state = FPort.Status().State;
    const bool failed = state == TPortState::Failed || state == TPortState::Ended;
    FWritePort = true;
    if (name != FPort.PortName() || failed || PortKindOf(name) != TPortKind::Device) {
        TakeArrived(); // from the port that closes now
        TPortSettings settings = FPort.Settings();
        settings.Name = name;
        FPort.OpenPort(settings);
    }
}

void TPrinterCore::PrintDown(TPrinterDocument& document) {
    LUMETRA_OWN_THREAD(FUiThread);
    if (FDocument != &document || !FMirror) {
        FDocument = &document;
        FMirror = std::make_unique<TPrinterMirror>(document);
    }
    FStream.SetHardCopy(FMirror.get());
    FMirror->ResetPen();
    document.Begin();
}

bool TPrinterCore::PrintUp() {
    LUMETRA_OWN_THREAD(FUiThread);
    TakeArrived(); // the bytes just before the release are on the page
    return FDocument && FDocument->End();
}

void TPrinterCore::AbortPrinting() {
    LUMETRA_OWN_THREAD(FUiThread);
    if (FDocument)
        FDocument->Abort();
}

TPrinterCore::TReaderPause::TReaderPause(XInterface* reader) : FReader(reader) {
    if (FReader)
        FReader->Suspend();
}

TPrinterCore::TReaderPause::~TReaderPause() {
    if (FReader)
        FReader->Resume();
}

TPrinterCore::TMirrorOff::TMirrorOff(TPrinterCore& core) : FCore(core) {
    FCore.FStream.SetHardCopy(nullptr);
}

TPrinterCore::TMirrorOff::~TMirrorOff() {
    FCore.FStream.SetHardCopy(FCore.FMirror.get());
}

void TPrinterCore::NextRepaintAt(std::chrono::steady_clock::time_point next) {
    LUMETRA_OWN_THREAD(FUiThread);
    if (FReader)
        FReader->NextRepaintAt(next);
}

void TPrinterCore::Shutdown(const std::function<void(TIniFile&)>& writeMore) {
    LUMETRA_OWN_THREAD(FUiThread);
    if (FShutDown)
        return;
    FShutDown = true;
    // What reached the port before the close is on the paper and in the journal.
    TakeArrived();
    // An open print document is thrown away first: closing never prints half a job.
    AbortPrinting();
    // The settings are written while the port is still known; a failure is told
    // and teardown goes on.
    Guarded([&] {
        if (FWritePort)
            FIniFile->WriteString("Interface", "Port", FPort.PortName());
        if (writeMore)
            writeMore(*FIniFile);
    });
    // The reader ends before the port closes, so that it never reads a closed port
    // (a hand-over it waits in is still served, to the paper and the history).
    FTerminated = true;
    FReader.reset();
    FPort.SetStatusHandler(nullptr);
    FPort.SetMessageHandler(nullptr);
    FPort.ClosePort();
    FPortDoorbell.reset();
    FDoorbell.reset();
    // Everything the paper received is in the journal's hands: write it out.
    FListeners.clear();
    FRecorder.reset();
    FHistory.reset();
    FIniFile.reset();
    FStream.SetHardCopy(nullptr);
    FMirror.reset();
    FDocument = nullptr;
    FPaper.SetObserver(nullptr);
}

} // namespace lumetra
