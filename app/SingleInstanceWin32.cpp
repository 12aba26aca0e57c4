// One window per settings file on Windows (SingleInstance.h): a named mutex
// marks the settings file as held, and a small named shared memory holds the
// first copy's window handle, which a second copy brings to the front itself
// (SetForegroundWindow is allowed to the program the user just started) before
// it ends. Both are named after a hash of the canonical path (letter case folded,
// as the file system folds it), in the session's own namespace ("Local\").
#include "SingleInstance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QWidget>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace lumetra {

namespace {

// How long a second copy waits for the first to have a window; only a first copy
// that hangs while it starts makes it wait that long.
constexpr auto kWindowWait = std::chrono::seconds(10);

std::wstring Name(const std::filesystem::path& settingsFile, const wchar_t* kind) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(settingsFile, error);
    if (error)
        canonical = std::filesystem::absolute(settingsFile, error);
    const QByteArray key = QString::fromStdWString(canonical.wstring()).toLower().toUtf8();
    const QByteArray hash =
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    return std::wstring(L"Local\\lumetra-printer-") + kind + L"-" +
           QString::fromLatin1(hash).toStdWString();
}

} // namespace

struct TSingleInstance::TImpl {
    HANDLE Mutex = nullptr;
    HANDLE Mapping = nullptr;
    void* View = nullptr;

    ~TImpl() {
        if (View)
            UnmapViewOfFile(View);
        if (Mapping)
            CloseHandle(Mapping);
        if (Mutex)
            CloseHandle(Mutex);
    }
};

TSingleInstance::TSingleInstance(const std::filesystem::path& settingsFile)
    : FImpl(std::make_unique<TImpl>()) {
    FImpl->Mutex = CreateMutexW(nullptr, FALSE, Name(settingsFile, L"held").c_str());
    if (!FImpl->Mutex)
        return; // no way to tell: every copy runs on its own
    const bool held = GetLastError() == ERROR_ALREADY_EXISTS;
    FImpl->Mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(std::uint64_t),
                           Name(settingsFile, L"window").c_str());
    if (FImpl->Mapping)
        FImpl->View =
            MapViewOfFile(FImpl->Mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(std::uint64_t));
    if (!held)
        return;
    FFirst = false;
    if (!FImpl->View)
        return;
    auto* published = static_cast<volatile std::uint64_t*>(FImpl->View);
    const auto until = std::chrono::steady_clock::now() + kWindowWait;
    while (*published == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*published));
    if (!window || !IsWindow(window))
        return;
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    FAsked = SetForegroundWindow(window) != FALSE;
}

TSingleInstance::~TSingleInstance() = default;

void TSingleInstance::Publish(QWidget& window) {
    if (FFirst && FImpl->View)
        *static_cast<volatile std::uint64_t*>(FImpl->View) =
            static_cast<std::uint64_t>(window.winId());
}

} // namespace lumetra
