// The settings file's operating-system side on Windows.
#include "IniFile.h"
#include "IniFilePlatform.h"
#include "printout/OutputFile.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <random>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace lumetra {

namespace platform {

namespace {

// Closes a handle when it goes out of scope.
struct THandle {
    HANDLE H = INVALID_HANDLE_VALUE;
    explicit THandle(HANDLE h) : H(h) {}
    // A copy would close the same handle a second time when it went out of scope.
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    ~THandle() {
        if (H != INVALID_HANDLE_VALUE)
            ::CloseHandle(H);
    }
};

} // namespace

TFileRead ReadWholeFile(const std::filesystem::path& name, std::size_t maxBytes) {
    TFileRead read;
    // The attributes are asked first because opening a folder without FILE_FLAG_BACKUP_SEMANTICS
    // fails with a plain "access denied", which would hide the real reason. Any error here other
    // than "not found" falls through, so that the open below supplies the message.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return read;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        read.Result = TFileRead::Failed;
        read.Reason = "it is a folder";
        return read;
    }
    THandle file(::CreateFileW(name.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // From here on failure is the standing result: the early returns below only add a reason, and
    // a read that gets through returns what ReadBounded makes of it.
    read.Result = TFileRead::Failed;
    if (file.H == INVALID_HANDLE_VALUE) {
        // The file can vanish between the attribute query and the open, so "not found" is sorted
        // out here again.
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            read.Result = TFileRead::Missing;
            return read;
        }
        read.Reason = LastErrorText();
        return read;
    }
    // A name such as NUL opens without error but leads to a device, which has no file size to go
    // by.
    if (::GetFileType(file.H) != FILE_TYPE_DISK) {
        read.Reason = "it is not a regular file";
        return read;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.H, &size)) {
        read.Reason = LastErrorText();
        return read;
    }
    // The size is only a snapshot, since the sharing flags let others write meanwhile. The
    // callback returns the bytes read, 0 at the end of the file and -1 on an error; the handle
    // stays open until ReadBounded returns.
    return ReadBounded(static_cast<std::uintmax_t>(size.QuadPart), maxBytes,
                       [&file](char* into, std::size_t room) -> long long {
                           DWORD n = 0;
                           if (!::ReadFile(file.H, into, static_cast<DWORD>(room), &n, nullptr))
                               return -1;
                           return n;
                       });
}

// Compares names only, without touching the disk, so a link into a system folder is not followed.
bool InSystemFolder(const std::filesystem::path& folder) {
    const auto upper = [](std::wstring text) {
        for (wchar_t& c : text)
            c = static_cast<wchar_t>(std::towupper(c));
        for (wchar_t& c : text)
            if (c == L'/')
                c = L'\\';
        while (!text.empty() && text.back() == L'\\')
            text.pop_back();
        return text;
    };
    // The closing backslash makes the prefix test stop at a folder boundary: "C:\PROGRAM FILES\"
    // does not match "C:\PROGRAM FILES (X86)\APP\", yet the system folder itself still matches.
    const std::wstring here = upper(folder.lexically_normal().native()) + L"\\";
    for (const wchar_t* name :
         {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"SystemRoot"}) {
        wchar_t value[MAX_PATH + 1] = {};
        const DWORD n = ::GetEnvironmentVariableW(name, value, MAX_PATH + 1);
        // 0 means the variable is unset or empty; a value too long for the buffer returns the size
        // it needs, which is above MAX_PATH. Either way this variable is passed over.
        if (n == 0 || n > MAX_PATH)
            continue;
        const std::wstring system = upper(value) + L"\\";
        // A drive root such as "C:\" is 3 characters long and would claim everything on that
        // drive, so it is not accepted as a system folder.
        if (system.size() > 3 && here.compare(0, system.size(), system) == 0)
            return true;
    }
    return false;
}

// Finds out by creating a file, as permissions, read-only media and the like all show in the
// result. An empty folder stands for the current directory.
bool FolderWritable(const std::filesystem::path& folder) {
    std::random_device seed;
    const std::filesystem::path probe =
        (folder.empty() ? std::filesystem::path(L".") : folder) /
        (L".lumetra-write-test-" + std::to_wstring(seed() % 1000000u));
    // CREATE_NEW refuses a name that exists, so no file is overwritten, and
    // FILE_FLAG_DELETE_ON_CLOSE removes the probe when its handle closes.
    const HANDLE file =
        ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    return true;
}

namespace {

// Where our installer put the program for this user, as it noted in the program's
// entry in Apps & features; empty when it is not installed.
std::filesystem::path InstallLocation() {
    const wchar_t* key =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\lumetra-printer";
    DWORD bytes = 0;
    // The first call, without a buffer, only asks for the size in bytes, terminator included. A
    // missing value, a wrong type or an implausible size counts as not installed.
    if (::RegGetValueW(HKEY_CURRENT_USER, key, L"InstallLocation", RRF_RT_REG_SZ, nullptr, nullptr,
                       &bytes) != ERROR_SUCCESS ||
        bytes < sizeof(wchar_t) || bytes > 65536)
        return {};
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, key, L"InstallLocation", RRF_RT_REG_SZ, nullptr,
                       text.data(), &bytes) != ERROR_SUCCESS)
        return {};
    // Cuts the text at its terminator, which would otherwise stay inside the path: "C:\Lumetra\"
    // takes 24 bytes, so 12 characters, of which 11 remain.
    text.resize(std::wcslen(text.c_str()));
    while (!text.empty() && (text.back() == L'\\' || text.back() == L'/'))
        text.pop_back();
    return text.empty() ? std::filesystem::path() : std::filesystem::path(text);
}

// Whether two names lead to the same folder: the same volume and file index
// however they are spelt (case, short names, links, a trailing separator); by the
// names, case-blind, where the system cannot say.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto identity = [](const std::filesystem::path& name, BY_HANDLE_FILE_INFORMATION& info) {
        // Windows opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, and asking for attributes
        // alone needs no right to list it. Links are followed, so the identity is the target's.
        const THandle folder(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr));
        return folder.H != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(folder.H, &info);
    };
    BY_HANDLE_FILE_INFORMATION one{}, other{};
    // Both folders must be identified for this comparison; if either cannot be opened, the names
    // decide.
    if (identity(a, one) && identity(b, other))
        return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
               one.nFileIndexHigh == other.nFileIndexHigh &&
               one.nFileIndexLow == other.nFileIndexLow;
    std::wstring x = a.lexically_normal().native(), y = b.lexically_normal().native();
    for (std::wstring* s : {&x, &y})
        while (!s->empty() && (s->back() == L'\\' || s->back() == L'/'))
            s->pop_back();
    return ::CompareStringOrdinal(x.c_str(), -1, y.c_str(), -1, TRUE) == CSTR_EQUAL;
}

} // namespace

// The recorded install folder must be this very folder, while below the user's program folder any
// depth counts.
bool InstalledForUser(const std::filesystem::path& folder) {
    // Wherever the user had our installer put it.
    if (const std::filesystem::path installed = InstallLocation();
        !installed.empty() && SameFolder(installed, folder))
        return true;
    // The user's program folder; a system that does not know it (Wine) has it
    // where Windows puts it, in the local application data.
    const auto known = [](const KNOWNFOLDERID& id) {
        PWSTR text = nullptr;
        std::filesystem::path path;
        // The path takes its own copy before the system's text is freed; the free runs on failure
        // too, where a null pointer does no harm.
        if (::SHGetKnownFolderPath(id, 0, nullptr, &text) == S_OK && text)
            path = text;
        ::CoTaskMemFree(text);
        return path;
    };
    std::filesystem::path programs = known(FOLDERID_UserProgramFiles);
    if (programs.empty()) {
        programs = known(FOLDERID_LocalAppData);
        if (programs.empty())
            return false;
        programs /= L"Programs";
    }
    programs = programs.lexically_normal();
    std::error_code error;
    // Resolves links in the part that exists and tolerates a missing tail; on an error the folder
    // is taken as it was given.
    std::filesystem::path here = std::filesystem::weakly_canonical(folder, error);
    if (error)
        here = folder;
    here = here.lexically_normal();
    // Folder by folder, in the file system's case-blindness.
    const auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
    };
    // Comparing whole parts keeps "D:\Programs2\App" out of "D:\Programs": the drive and root
    // agree, then "Programs" differs from "Programs2". Running out of parts in `here` means it
    // lies above the program folder.
    auto inside = here.begin();
    for (const std::filesystem::path& part : programs) {
        if (part.empty())
            continue; // a trailing separator
        if (inside == here.end() || !same(part, *inside))
            return false;
        ++inside;
    }
    return true;
}

std::string LastErrorText() {
    return LastSystemErrorText();
}

} // namespace platform

std::filesystem::path ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    // A path that does not fit is cut and returns the full buffer size, so only a smaller count is
    // a whole path. Otherwise the buffer doubles, 260 to 520 to 1040 characters, and the call is
    // repeated. An empty path means the call failed.
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace lumetra
