// Writing outputs on Windows. Paths are wide throughout, so that any name the
// user gave reaches the system as it is.
#include "OutputFile.h"

#include <algorithm>
#include <cwctype>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace lumetra {

namespace {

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

namespace {

[[noreturn]] void Fail(DWORD code) {
    throw TOutputError(ErrorText(code));
}
[[noreturn]] void FailLast() {
    Fail(::GetLastError());
}

void Close(HANDLE& handle) {
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

void WriteAll(HANDLE handle, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(handle, data, chunk, &written, nullptr))
            FailLast();
        if (written == 0)
            Fail(ERROR_WRITE_FAULT);
        data += written;
        size -= written;
    }
}

// Copies everything in `from` (from its start) to `to` at its current place.
void CopyAll(HANDLE from, HANDLE to) {
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(from, zero, nullptr, FILE_BEGIN))
        FailLast();
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr))
            FailLast();
        if (n == 0)
            return;
        WriteAll(to, buffer.data(), n);
    }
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

std::wstring RandomSuffix() {
    std::random_device seed;
    return std::to_wstring(seed() % 1000000u);
}

} // namespace

struct TOutputFile::TState {
    enum { Replace, InPlace, Direct } Mode = Replace;
    std::filesystem::path Target;
    bool Existed = false;
    HANDLE DirectHandle = INVALID_HANDLE_VALUE;
    std::filesystem::path Temp;
    HANDLE TempHandle = INVALID_HANDLE_VALUE;
    std::string Pending; // the new contents, for a file written in place
    bool Committed = false;

    HANDLE CreateTemp(const std::filesystem::path& name) {
        // Shared, so that a writer given the name can open it while it is ours.
        return ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    // A new file beside the target. False when an existing file's folder takes no
    // new file; throws for a new name.
    bool MakeTempBeside() {
        for (int tries = 0; tries < 100; ++tries) {
            std::filesystem::path temp = Target;
            temp += L".part-" + RandomSuffix();
            TempHandle = CreateTemp(temp);
            if (TempHandle != INVALID_HANDLE_VALUE) {
                Temp = std::move(temp);
                return true;
            }
            const DWORD code = ::GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                continue;
            if (!Existed)
                Fail(code);
            return false;
        }
        Fail(ERROR_FILE_EXISTS);
    }

    void MakeTempElsewhere() {
        std::wstring folder(MAX_PATH + 1, L'\0');
        const DWORD n = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
        if (n == 0 || n > folder.size())
            FailLast();
        folder.resize(n);
        for (int tries = 0; tries < 100; ++tries) {
            const std::filesystem::path temp =
                std::filesystem::path(folder) / (L"lumetra-output-" + RandomSuffix());
            TempHandle = CreateTemp(temp);
            if (TempHandle != INVALID_HANDLE_VALUE) {
                Temp = temp;
                return;
            }
            const DWORD code = ::GetLastError();
            if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
                Fail(code);
        }
        Fail(ERROR_FILE_EXISTS);
    }

    void Discard() {
        Close(TempHandle);
        if (!Temp.empty())
            ::DeleteFileW(Temp.c_str());
        Temp.clear();
    }

    // Overwrites the target with the staged contents; the room is taken first, so
    // a full disk fails before anything of the old contents is lost.
    void CopyInPlace() {
        LARGE_INTEGER size{}, old{}, zero{};
        size.QuadPart = static_cast<LONGLONG>(Pending.size());
        if (TempHandle != INVALID_HANDLE_VALUE && !::GetFileSizeEx(TempHandle, &size))
            FailLast();
        HANDLE file = ::CreateFileW(Target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            FailLast();
        try {
            if (!::GetFileSizeEx(file, &old))
                FailLast();
            if (size.QuadPart > old.QuadPart &&
                (!::SetFilePointerEx(file, size, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)))
                FailLast();
            if (!::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN))
                FailLast();
            if (TempHandle != INVALID_HANDLE_VALUE)
                CopyAll(TempHandle, file);
            else
                WriteAll(file, Pending.data(), Pending.size());
            if (!::SetEndOfFile(file) || !::FlushFileBuffers(file))
                FailLast();
            const HANDLE closing = file;
            file = INVALID_HANDLE_VALUE;
            if (!::CloseHandle(closing))
                FailLast();
        } catch (...) {
            Close(file);
            throw;
        }
    }
};

TOutputFile::TOutputFile(const std::filesystem::path& name) : F(std::make_unique<TState>()) {
    F->Target = FollowLinks(name);
    if (IsDeviceName(F->Target)) {
        F->Mode = TState::Direct;
        F->DirectHandle =
            ::CreateFileW(F->Target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (F->DirectHandle == INVALID_HANDLE_VALUE)
            FailLast();
        return;
    }
    const DWORD attributes = ::GetFileAttributesW(F->Target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_NOT_FOUND)
            Fail(code);
        F->MakeTempBeside();
        return;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        Fail(ERROR_DIRECTORY);
    if (attributes & FILE_ATTRIBUTE_READONLY)
        Fail(ERROR_ACCESS_DENIED);
    F->Existed = true;
    // A file with other names (hard links) keeps them only when written in place.
    DWORD links = 1;
    HANDLE probe = ::CreateFileW(F->Target.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(probe, &info))
            links = info.nNumberOfLinks;
        ::CloseHandle(probe);
    }
    if (links <= 1 && F->MakeTempBeside())
        return;
    // In memory until Commit, so that nothing else (a temporary folder) is needed.
    F->Mode = TState::InPlace;
}

TOutputFile::~TOutputFile() {
    Close(F->DirectHandle);
    if (!F->Committed || F->Mode != TState::Replace)
        F->Discard();
    Close(F->TempHandle);
}

void TOutputFile::Write(const void* data, std::size_t size) {
    if (F->Committed)
        throw std::logic_error("TOutputFile::Write after Commit");
    if (F->TempHandle != INVALID_HANDLE_VALUE)
        WriteAll(F->TempHandle, static_cast<const char*>(data), size);
    else if (F->Mode == TState::InPlace)
        F->Pending.append(static_cast<const char*>(data), size);
    else
        WriteAll(F->DirectHandle, static_cast<const char*>(data), size);
}

const std::filesystem::path& TOutputFile::StagingName() {
    if (F->TempHandle == INVALID_HANDLE_VALUE)
        F->MakeTempElsewhere();
    return F->Temp;
}

void TOutputFile::Commit() {
    if (F->Committed)
        return;
    switch (F->Mode) {
    case TState::Replace: {
        if (!::FlushFileBuffers(F->TempHandle))
            FailLast();
        const HANDLE closing = F->TempHandle;
        F->TempHandle = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(closing))
            FailLast();
        // ReplaceFileW keeps the old file's attributes, owner and access rights.
        const bool moved =
            F->Existed ? ::ReplaceFileW(F->Target.c_str(), F->Temp.c_str(), nullptr,
                                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                       : ::MoveFileExW(F->Temp.c_str(), F->Target.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (!moved)
            FailLast();
        break;
    }
    case TState::InPlace:
        F->CopyInPlace();
        break;
    case TState::Direct: {
        if (F->TempHandle != INVALID_HANDLE_VALUE)
            CopyAll(F->TempHandle, F->DirectHandle);
        const HANDLE closing = F->DirectHandle;
        F->DirectHandle = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(closing))
            FailLast();
        break;
    }
    }
    F->Committed = true;
}

const std::filesystem::path& TOutputFile::Target() const {
    return F->Target;
}

} // namespace lumetra
