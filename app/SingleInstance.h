// One window per settings file. The first copy of the program started on a
// settings file holds it: a second copy started on the same file (the same file
// by its canonical path, however it was named) asks the first to come to the
// front and ends, instead of opening a second window that prints without a
// history. Copies on other settings files run side by side; each is told how
// many others run, so that its window does not open over theirs.
//
// POSIX (SingleInstancePosix.cpp): a lock file and a Unix-domain socket in the
// user's runtime folder ($XDG_RUNTIME_DIR, else the temporary folder), named
// after a hash of the canonical path. The first copy holds an exclusive lock on
// the lock file for its whole run and listens on the socket; the second finds
// the lock taken, connects, sends "raise" and waits (bounded) for the first's
// "ok". Windows (SingleInstanceWin32.cpp): a named mutex, and the first copy's
// window handle in a named shared memory, which the second brings to the front
// itself; the count of other copies is not kept there (always 0).
//
// Made by the program entry on the UI thread, before the window; it lives until
// the program ends. The raise request is served on the UI thread, from its event
// loop (a QSocketNotifier).
#pragma once

#include <QObject>

class QWidget;

#include <filesystem>
#include <functional>
#include <memory>

namespace lumetra {

class TSingleInstance final : public QObject {
  public:
    explicit TSingleInstance(const std::filesystem::path& settingsFile);
    ~TSingleInstance() override;
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // False when another copy holds the settings file; it has been asked to come
    // to the front (AskedFirst() says whether it answered).
    bool First() const { return FFirst; }
    bool AskedFirst() const { return FAsked; }
    // How many copies on other settings files run now (when this one is first).
    int OthersRunning() const { return FOthers; }
    // What the first copy does when a second asks it to come to the front
    // (POSIX: the first raises its own window).
    std::function<void()> OnRaise;
    // The first copy's window, once it is built (Windows: the second raises it).
    void Publish(QWidget& window);

    struct TImpl;

  private:
    std::unique_ptr<TImpl> FImpl;
    bool FFirst = true;
    bool FAsked = false;
    int FOthers = 0;
};

} // namespace lumetra
