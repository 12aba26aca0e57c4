// The output writer's system calls on Windows. Paths are wide throughout, so
// that any name the user gave reaches the system as it is.
#include "OutputFilePlatform.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace lumetra {

namespace {

// Carries out the writer's file operations with Win32 calls on handles and turns the system's
// error codes into the text of a TOutputError. Examine tells a device by its name alone, and a
// file by its attributes. A replacement file comes from CreateNew, is filled through TSystemFile
// and closed, and then goes to MoveOver, where ReplaceFileW carries over what the old file had.
// Each error code has to be read straight after the call that failed, since a later call may
// change it.
std::string ErrorText(DWORD code) {
    char buffer[256] = {};
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

} // namespace

std::string LastSystemErrorText() {
    return ErrorText(::GetLastError());
}

namespace output {

namespace {

[[noreturn]] void Fail(DWORD code) {
    throw TOutputError(ErrorText(code));
}
[[noreturn]] void FailLast() {
    Fail(::GetLastError());
}

HANDLE Handle(const TSystemFile& file) {
    return reinterpret_cast<HANDLE>(file.Native());
}

TSystemFile Adopt(HANDLE handle) {
    return TSystemFile(reinterpret_cast<std::intptr_t>(handle));
}

TSystemFile OpenWith(const std::filesystem::path& name, DWORD access, DWORD sharing) {
    TSystemFile file = Adopt(::CreateFileW(name.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        FailLast();
    return file;
}

void MoveTo(HANDLE handle, LONGLONG place) {
    LARGE_INTEGER where{};
    where.QuadPart = place;
    if (!::SetFilePointerEx(handle, where, nullptr, FILE_BEGIN))
        FailLast();
}

// Whether `name` is one of the system's devices rather than a file: a name in the
// device namespace (\\.\COM3, \\.\pipe\x) or a reserved name such as NUL, CON,
// COM1 or LPT1, which names the device in any folder and with any extension.
bool IsDeviceName(const std::filesystem::path& name) {
    const std::wstring& text = name.native();
    if (text.size() > 4 && (text[0] == L'\\' || text[0] == L'/') &&
        (text[1] == L'\\' || text[1] == L'/') && text[2] == L'.' &&
        (text[3] == L'\\' || text[3] == L'/'))
        return true;
    // Only the part before the first dot counts, without spaces or colons at its end: "nul.txt"
    // gives "nul", then "NUL", and is a device. "COM10" has five characters and so passes as a
    // file.
    std::wstring stem = name.filename().native();
    stem = stem.substr(0, stem.find(L'.'));
    while (!stem.empty() && (stem.back() == L' ' || stem.back() == L':'))
        stem.pop_back();
    for (wchar_t& c : stem)
        c = static_cast<wchar_t>(std::towupper(c));
    if (stem == L"NUL" || stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"CONOUT$")
        return true;
    return stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) &&
           stem[3] >= L'1' && stem[3] <= L'9';
}

// How many names the file has; 1 when the system does not say.
DWORD LinkCount(const std::filesystem::path& name) {
    DWORD links = 1;
    // Asking only for the attributes, with all sharing allowed, lets this open succeed while other
    // programs are using the file.
    const TSystemFile probe = Adopt(::CreateFileW(
        name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (probe && ::GetFileInformationByHandle(Handle(probe), &info))
        links = info.nNumberOfLinks;
    return links;
}

} // namespace

void TSystemFile::Write(const char* data, std::size_t size) {
    while (size > 0) {
        // WriteFile takes a 32-bit count, so a large block goes out in pieces of at most 1 MiB;
        // 2.5 MiB needs at least three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(Handle(*this), data, chunk, &written, nullptr))
            FailLast();
        if (written == 0)
            Fail(ERROR_WRITE_FAULT);
        data += written;
        size -= written;
    }
}

// Windows has no writes that return early here: they wait, as Write does.
void TSystemFile::WithoutWaiting() {}

// As this takes everything or throws, the loop in CommitSome does not stop early here and finishes
// in one call.
std::size_t TSystemFile::WriteSome(const char* data, std::size_t size) {
    Write(data, size);
    return size;
}

std::size_t TSystemFile::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
    // The offset travels in two 32-bit halves: 4 GiB + 5 becomes Offset 5 and OffsetHigh 1. The
    // handle was not opened for overlapped use, so ReadFile still returns only when it is done.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(Handle(*this), data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20)),
                    &n, &at)) {
        const DWORD code = ::GetLastError();
        // With an offset given, a read at the end of the file fails with this code instead of
        // returning no bytes. CommitSome needs the 0 to end its loop.
        if (code == ERROR_HANDLE_EOF)
            return 0;
        Fail(code);
    }
    return n;
}

void TSystemFile::CopyFrom(TSystemFile& from) {
    // Writing through this handle left its position at the end, so the copy has to go back to the
    // start.
    MoveTo(Handle(from), 0);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(Handle(from), buffer.data(), static_cast<DWORD>(buffer.size()), &n,
                        nullptr))
            FailLast();
        if (n == 0)
            return;
        Write(buffer.data(), n);
    }
}

std::uint64_t TSystemFile::Size() {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Handle(*this), &size))
        FailLast();
    return static_cast<std::uint64_t>(size.QuadPart);
}

void TSystemFile::Reserve(std::uint64_t size) {
    // SetEndOfFile ends the file at the current position, so growing it means moving there first.
    // The move back to 0 below is needed in either case, as the new contents are then written from
    // the start.
    if (size > Size()) {
        MoveTo(Handle(*this), static_cast<LONGLONG>(size));
        if (!::SetEndOfFile(Handle(*this)))
            FailLast();
    }
    MoveTo(Handle(*this), 0);
}

void TSystemFile::Truncate(std::uint64_t size) {
    MoveTo(Handle(*this), static_cast<LONGLONG>(size));
    if (!::SetEndOfFile(Handle(*this)))
        FailLast();
}

void TSystemFile::Flush() {
    if (!::FlushFileBuffers(Handle(*this)))
        FailLast();
}

void TSystemFile::CloseChecked() {
    const HANDLE closing = Handle(*this);
    // Given up before the close, so that a throw below does not lead the destructor to close the
    // same handle value twice.
    FNative = kNone;
    if (!::CloseHandle(closing))
        FailLast();
}

void TSystemFile::Close() noexcept {
    if (FNative != kNone)
        ::CloseHandle(Handle(*this));
    FNative = kNone;
}

TTarget Examine(const std::filesystem::path& name) {
    TTarget target;
    // This has to come before the attribute query: a device taken for a file or a missing name
    // would get a temporary file beside it instead of being written directly.
    if (IsDeviceName(name)) {
        target.Kind = TTarget::Direct;
        return target;
    }
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        // Only this code makes the name a new one; a missing folder on the way gives
        // ERROR_PATH_NOT_FOUND and is an error.
        if (code != ERROR_FILE_NOT_FOUND)
            Fail(code);
        return target;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        Fail(ERROR_DIRECTORY);
    if (attributes & FILE_ATTRIBUTE_READONLY)
        Fail(ERROR_ACCESS_DENIED);
    target.Kind = TTarget::File;
    target.Links = LinkCount(name);
    return target;
}

void CheckMayFollow(const std::filesystem::path&) {}

TSystemFile OpenDirect(const std::filesystem::path& name, const TTarget&, TFifoOpen) {
    return OpenWith(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

// The old contents stay until they are written over. Others may read the file meanwhile, but the
// open fails if a program already has it open for writing.
TSystemFile OpenExisting(const std::filesystem::path& name) {
    return OpenWith(name, GENERIC_WRITE, FILE_SHARE_READ);
}

TSystemFile CreateNew(const std::filesystem::path& name, bool) {
    // Shared, so that a writer given the name can open it while it is ours.
    TSystemFile file = Adopt(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file)
        return file;
    const DWORD code = ::GetLastError();
    // A taken name is no error here: the empty file returned below makes MakeTemp try another
    // suffix.
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
        Fail(code);
    return file;
}

// ReplaceFileW keeps the old file's attributes, owner and access rights itself.
bool KeepOwnerAndMode(TSystemFile&, const TTarget&) {
    return true;
}

void MoveOver(const std::filesystem::path& from, const std::filesystem::path& to, bool existing) {
    // ReplaceFileW needs a file to replace, so a new name goes through MoveFileExW, which also
    // replaces a file that has appeared there since Examine looked. With
    // REPLACEFILE_IGNORE_MERGE_ERRORS the replacement goes ahead even when attributes or access
    // rights cannot be carried over.
    const bool moved = existing
                           ? ::ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                           : ::MoveFileExW(from.c_str(), to.c_str(),
                                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved)
        FailLast();
}

std::filesystem::path TemporaryFolder() {
    std::wstring folder(MAX_PATH + 1, L'\0');
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (n == 0 || n > folder.size())
        FailLast();
    // The length returned leaves out the terminating zero, so this drops it with the unused rest
    // of the buffer; otherwise the zeros would become part of the path.
    folder.resize(n);
    return folder;
}

TOutputError NameTaken() {
    return TOutputError(ErrorText(ERROR_FILE_EXISTS));
}

void WithoutBrokenPipeSignal(const std::function<void()>& write) {
    // Windows raises no signal for a broken pipe: WriteFile itself fails when the reader has gone,
    // and Write throws.
    write();
}

} // namespace output
} // namespace lumetra
