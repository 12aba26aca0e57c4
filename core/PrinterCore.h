// The printer core: the emulated printer without its window. It owns the serial
// port, the reader thread and its hand-over, the interpreter, the paper, the
// printer mirror, the history (journal) and the settings file, and offers the
// printer's actions. The window (TPrinterForm) is its view: it shows the paper and
// the state and forwards clicks and keys here. The real printer behind the mirror
// (a QPrinter and its dialog) is the view's; the core begins, ends and aborts its
// document through the TPrinterDocument seam.
//
//   port -> reader thread -> hand-over -+
//   Adv button -------------------------+--> Byte / Advance / Clear
//   double-click on the paper ----------+          |
//                                       paper events, in this order:
//                                       1. interpreter -> paper, mirror (printer)
//                                       2. listeners: the history (journal)
//                                          first, then the view's, tests
//
// Every input goes through Byte, Advance or Clear, and these hand each event to
// the interpreter and to the history alike: an input cannot reach the paper and
// miss the history. A listener that throws is reported through Failed; the
// others still hear the event.
//
// The core reports by signals, which any number of views and tests connect to
// (the window wires its own in one place): Message, a text for the user that the
// window shows modally (a port that fails to open); Failed, an action or a
// listener that failed; PortStatusChanged, the port's state changed (read it again
// with Port().Status()). They are emitted on the UI thread, connected directly.
//
// Threads: everything here is for the UI thread (the thread that made the core,
// whose event loop runs), except what the reader thread does inside XInterface.
// The hand-over arrives through a doorbell on that event loop, so the core needs
// a QCoreApplication, no widgets. Listeners are not owned and must stay until
// Shutdown() or their removal.
#pragma once

#include "IniFile.h"
#include "PaperListener.h"
#include "affinity/ThreadAffinity.h"
#include "engine/GlyphSheet.h"
#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"
#include "hardcopy/PrinterDevice.h"
#include "hardcopy/PrinterMirror.h"
#include "journal/History.h"
#include "serial/ReaderThread.h"
#include "serial/SerialPort.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class TUiDoorbell;

// The settings file: in the user's settings folder
// (QStandardPaths::AppConfigLocation) for an installed program, beside the
// executable for a copy run from its build tree or an unpacked folder, see
// ChooseSettingsFile.
std::filesystem::path DefaultSettingsFile();

// The settings the core reads at start-up (the window reads its position itself).
struct TCoreSettings {
    std::string Port = "COM1";
    std::int32_t Baud = 9600;
    std::int32_t Buffer = 4096;
    // "[Interface] Idle=": the seconds a sender to a listening network port may
    // send nothing while another waits before it yields; 0: it never does.
    std::int32_t IdleSeconds = 60;
    std::int32_t HistoryLimitMb = 64; // "[History] Limit=", 0 keeps no history
};

// What the command line sets for this run only, over the settings file: never
// written back (a port chosen in the window is).
struct TRunSettings {
    std::optional<std::string> Port;
    std::optional<std::int32_t> Baud;
};

// Added to the port's message at a first start (the settings file names no port
// and the command line gave none): how to pick the calculator's port.
inline constexpr const char* kFirstStartPortHint =
    "No port is set yet: pick the port your calculator is connected to in the Port "
    "list at the top left of the window (the choice is kept for the next start), or "
    "start the program with --port NAME.";

class TPrinterCore final : public QObject {
    Q_OBJECT

  public:
    // Reads the settings file, starts the blank paper and the history (in the
    // folder "<settings name>.journal" beside the file). The port stays closed
    // until Start(). `deviceFolder` is where "COM1".."COM9" and the port list
    // lead on POSIX (tests give their own).
    // `run` overrides the file's port and line speed for this run.
    TPrinterCore(const std::filesystem::path& settingsFile, const std::string& deviceFolder,
                 const TRunSettings& run = {});
    ~TPrinterCore(); // Shutdown()
    TPrinterCore(const TPrinterCore&) = delete;
    TPrinterCore& operator=(const TPrinterCore&) = delete;

    void Listen(TPaperListener& listener);
    void StopListening(TPaperListener& listener);
    // The paper's repaint observer (the view); see engine/PaperObserver.h.
    void SetPaperObserver(TPaperObserver* observer) { FPaper.SetObserver(observer); }

    // Opens the port (a failure is told through Message, at a first start with
    // kFirstStartPortHint after it, and start-up goes on),
    // then starts the reader: from its first byte on, everything has a paper and
    // a history to go to.
    void Start();

    // The printer's inputs.
    void Byte(std::uint8_t b);
    void Advance(); // the Adv button: one line of 8 dots
    void Clear();   // a fresh paper

    // Every byte that reached the port so far goes to the paper now, in one
    // hand-over, before the caller goes on: where a reader that handed each byte
    // over at once would have put it. A click on Print calls it first (before the
    // print dialog); ChoosePort, PrintUp and Shutdown do it themselves.
    void TakeArrived();

    // The port in use becomes `name`; it is opened again when it is another one,
    // the last open failed, or it is a network port (picked again, it starts
    // afresh: a listening one drops its sender and those that wait). What reached
    // the old port is taken first. A port chosen is written at teardown.
    void ChoosePort(const std::string& name);

    // Print down: the pen goes to the top of a new document on `document`, which
    // the caller has set up and which outlives the core's use of it; throws when
    // the document cannot be begun. Print up: takes what reached the port, then
    // sends the document; false when nothing arrived meanwhile (nothing is printed).
    void PrintDown(TPrinterDocument& document);
    bool PrintUp();
    void AbortPrinting(); // the open document is thrown away
    bool Printing() const { return FDocument && FDocument->Printing(); }

    // While one of these lives the reader reads nothing (a modal dialog is open);
    // what arrives waits in the driver's queue.
    class TReaderPause {
      public:
        explicit TReaderPause(XInterface* reader);
        ~TReaderPause();
        TReaderPause(const TReaderPause&) = delete;
        TReaderPause& operator=(const TReaderPause&) = delete;

      private:
        XInterface* FReader;
    };
    TReaderPause PauseReader() { return TReaderPause(FReader.get()); }
    // While one of these lives the live paper draws nothing on the printer (the
    // printer prints something else: the sheet after the fact).
    class TMirrorOff {
      public:
        explicit TMirrorOff(TPrinterCore& core);
        ~TMirrorOff();
        TMirrorOff(const TMirrorOff&) = delete;
        TMirrorOff& operator=(const TMirrorOff&) = delete;

      private:
        TPrinterCore& FCore;
    };

    // The view has just been repainted and will not be again before `next`.
    void NextRepaintAt(std::chrono::steady_clock::time_point next);

    // Teardown, in this order: what reached the port is taken; an open document
    // is thrown away; the settings are written (the port in use, when it was
    // chosen in this run or the file names none and the command line gave none,
    // then what `writeMore` adds, such as the window's position; only what changed,
    // so that a key edited in the file meanwhile survives; a failure goes to Failed
    // and teardown goes on); the reader ends; the port closes; the history writes
    // what it holds and closes; the settings file closes. Nothing reaches a
    // listener afterwards. Runs once; the destructor runs it when nobody has.
    void Shutdown(const std::function<void(TIniFile&)>& writeMore = {});

    const TCoreSettings& Settings() const { return FSettings; }
    TIniFile& SettingsFile() { return *FIniFile; }
    const TGlyphSheet& Glyphs() const { return FSheet; }
    const TPaperStrip& Paper() const { return FPaper; }
    const TPrintStream& Stream() const { return FStream; }
    TSerialPort& Port() { return FPort; }
    // Null with "[History] Limit=0", and after Shutdown.
    THistory* History() { return FHistory.get(); }
    std::uint64_t BytesProcessed() const { return FBytesProcessed; }

  signals:
    void Message(const std::string& text);
    void Failed(const std::exception& error);
    void PortStatusChanged();

  private:
    class THistoryRecorder;
    template <typename F> void Guarded(F&& action);
    template <typename F> void Tell(F&& event);
    template <typename F> void HandOver(F&& serve);
    void ServeHandOver();

    TThreadAffinity FUiThread; // the thread that made the core
    const TGlyphSheet FSheet;
    TPaperStrip FPaper;
    TPrintStream FStream{FSheet, FPaper};
    std::unique_ptr<TIniFile> FIniFile;
    TCoreSettings FSettings;
    std::unique_ptr<THistory> FHistory;
    std::unique_ptr<THistoryRecorder> FRecorder; // the history's listener
    TSerialPort FPort;
    TPrinterDocument* FDocument = nullptr;
    std::unique_ptr<TPrinterMirror> FMirror;
    std::vector<TPaperListener*> FListeners;
    std::atomic<bool> FTerminated{false};
    std::unique_ptr<TUiDoorbell> FDoorbell;     // the reader's wake-up call
    std::unique_ptr<TUiDoorbell> FPortDoorbell; // the port's state changed
    std::unique_ptr<XInterface> FReader;
    std::uint64_t FBytesProcessed = 0;
    bool FShutDown = false;
    bool FWritePort = false;  // the port is written at teardown
    bool FFirstStart = false; // the settings name no port, nor does the command line
};

} // namespace lumetra
