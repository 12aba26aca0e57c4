// Drives the installer's and the program's windows under Wine as a user would,
// for tests/windows/installer_on_wine.sh: waits for a window and a text in it,
// clicks its buttons, fills in a field, reads a check box, says which program a
// window belongs to. TITLE matches a top-level window whose caption contains it,
// or, after "=", is exactly it. Every wait has its own time limit; exit status 0
// when done, 1 when the window or control never came (its texts are printed), 2
// on a wrong command line.
//
//   wine_dialog wait TITLE TEXT SECONDS      a control of the window shows TEXT
//   wine_dialog click TITLE BUTTON SECONDS   clicks the (enabled) button BUTTON
//   wine_dialog text TITLE ID                prints the text of control ID
//   wine_dialog settext TITLE ID TEXT        puts TEXT into control ID (a field)
//   wine_dialog checked TITLE TEXT           prints 1 or 0: is check box TEXT ticked
//   wine_dialog setcheck TITLE TEXT 0|1      unticks or ticks check box TEXT
//   wine_dialog program TITLE SECONDS        prints the file of the window's program
//                                            (shown or not yet)
//   wine_dialog gone TITLE SECONDS           waits until there is no such window,
//                                            shown or not
//   wine_dialog value KEY NAME               prints the text value NAME of the key
//                                            HKEY_CURRENT_USER\KEY (as UTF-8, which
//                                            reg.exe does not write)
//   wine_dialog run COMMAND-LINE             runs the command line as it is given,
//                                            quotes and all (an uninstaller's "_?="
//                                            must come unquoted), and ends with its
//                                            exit status
//   wine_dialog hold                         holds the running program's mark (the
//                                            mutex every copy of the window holds)
//                                            and never closes, until killed
//
// Buttons and check boxes are named by their captions without the '&' of their
// shortcut key ("Next >", "I Agree", "Install", "OK"). A click is posted, as the
// button itself would send it, so that a box it opens cannot block this helper.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace {

// The window's text, asked of the window itself: for a control of another
// process GetWindowText gives only its caption, which an edit field does not keep.
std::wstring TextOf(HWND window) {
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &n))
        return {};
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, n + 1, reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 2000, &got))
        return {};
    text.resize(std::wcslen(text.c_str()));
    return text;
}

// A caption as it reads: without the '&' that marks its shortcut key.
std::wstring Plain(const std::wstring& text) {
    std::wstring plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size())
            ++i;
        plain.push_back(text[i]);
    }
    return plain;
}

std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool TitleMatches(HWND window, const std::wstring& wanted) {
    const std::wstring title = TextOf(window);
    if (!wanted.empty() && wanted[0] == L'=')
        return title == wanted.substr(1);
    return title.find(wanted) != std::wstring::npos;
}

// The top-level windows titled `title`: those shown, or with `hidden` also those
// not shown yet (a window whose program still has a box open before it).
std::vector<HWND> TopLevel(const std::wstring& title, bool hidden = false) {
    struct TFind {
        const std::wstring* Title;
        bool Hidden;
        std::vector<HWND> Found;
    } find{&title, hidden, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* f = reinterpret_cast<TFind*>(data);
            if ((f->Hidden || IsWindowVisible(window)) && TitleMatches(window, *f->Title))
                f->Found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.Found;
}

std::vector<HWND> Descendants(HWND window) {
    std::vector<HWND> all;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

bool IsButton(HWND window) {
    wchar_t kind[32] = {};
    GetClassNameW(window, kind, 31);
    return _wcsicmp(kind, L"Button") == 0;
}

// The first visible control of a window titled `title` that `pick` takes.
template <typename Pick> HWND FindControl(const std::wstring& title, Pick pick) {
    for (HWND top : TopLevel(title)) {
        if (pick(top))
            return top;
        for (HWND child : Descendants(top))
            if (IsWindowVisible(child) && pick(child))
                return child;
    }
    return nullptr;
}

HWND FindById(const std::wstring& title, int id) {
    for (HWND top : TopLevel(title))
        for (HWND child : Descendants(top))
            if (GetDlgCtrlID(child) == id && IsWindowVisible(child))
                return child;
    return nullptr;
}

// Polls `found` every 100 ms for up to `seconds`.
template <typename Found> bool WaitFor(double seconds, Found found) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    for (;;) {
        if (found())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// What the windows titled `title` show, for whoever reads why a wait failed.
void Tell(const std::wstring& title) {
    const std::vector<HWND> tops = TopLevel(title);
    if (tops.empty())
        std::fprintf(stderr, "wine_dialog: no window titled '%s'\n", Utf8(title).c_str());
    for (HWND top : tops) {
        std::fprintf(stderr, "wine_dialog: window '%s':\n", Utf8(TextOf(top)).c_str());
        for (HWND child : Descendants(top)) {
            if (!IsWindowVisible(child))
                continue;
            wchar_t kind[64] = {};
            GetClassNameW(child, kind, 63);
            std::fprintf(stderr, "  %s [%d] '%s'%s\n", Utf8(kind).c_str(), GetDlgCtrlID(child),
                         Utf8(TextOf(child)).c_str(), IsWindowEnabled(child) ? "" : " (off)");
        }
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: wine_dialog "
                 "wait|click|text|settext|checked|setcheck|program|gone|value|run|hold ...\n");
    return 2;
}

} // namespace

int main() {
    // The command line as the system keeps it, in any script.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return Usage();
    const std::wstring command = argv[1];
    const auto number = [&](int i) { return i < argc ? std::wcstod(argv[i], nullptr) : 0.0; };
    if (command == L"hold") {
        // As a copy of the window that never answers the installer's request.
        if (!CreateMutexW(nullptr, FALSE, L"lumetra-printer.running"))
            return 1;
        std::printf("HOLDING\n");
        std::fflush(stdout);
        for (;;)
            Sleep(INFINITE);
    }
    if (command == L"run" && argc >= 3) {
        std::wstring line = argv[2];
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
            std::fprintf(stderr, "wine_dialog: cannot run %s\n", Utf8(line).c_str());
            return 2;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 2;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return static_cast<int>(status);
    }
    if (command == L"value" && argc >= 4) {
        wchar_t value[32768] = {};
        DWORD bytes = sizeof value - sizeof(wchar_t);
        if (RegGetValueW(HKEY_CURRENT_USER, argv[2], argv[3], RRF_RT_REG_SZ, nullptr, value,
                         &bytes) != ERROR_SUCCESS)
            return 1;
        std::printf("%s\n", Utf8(value).c_str());
        return 0;
    }
    if (argc < 3)
        return Usage();
    const std::wstring title = argv[2];
    if (command == L"wait" && argc >= 5) {
        const std::wstring text = argv[3];
        const bool found = WaitFor(number(4), [&] {
            return FindControl(title, [&](HWND w) {
                       return TextOf(w).find(text) != std::wstring::npos;
                   }) != nullptr;
        });
        if (!found)
            Tell(title);
        return found ? 0 : 1;
    }
    if (command == L"click" && argc >= 5) {
        const std::wstring caption = argv[3];
        HWND button = nullptr;
        WaitFor(number(4), [&] {
            button = FindControl(title, [&](HWND w) {
                return IsButton(w) && IsWindowEnabled(w) && Plain(TextOf(w)) == caption;
            });
            return button != nullptr;
        });
        if (!button) {
            Tell(title);
            return 1;
        }
        PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
        return 0;
    }
    if ((command == L"text" || command == L"settext") && argc >= 4) {
        HWND control = nullptr;
        WaitFor(10, [&] { return (control = FindById(title, _wtoi(argv[3]))) != nullptr; });
        if (!control) {
            Tell(title);
            return 1;
        }
        if (command == L"settext") {
            if (argc < 5)
                return Usage();
            SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]));
            return TextOf(control) == argv[4] ? 0 : 1;
        }
        std::printf("%s\n", Utf8(TextOf(control)).c_str());
        return 0;
    }
    if ((command == L"checked" || (command == L"setcheck" && argc >= 5)) && argc >= 4) {
        const std::wstring caption = argv[3];
        HWND box = nullptr;
        WaitFor(10, [&] {
            box = FindControl(title,
                              [&](HWND w) { return IsButton(w) && Plain(TextOf(w)) == caption; });
            return box != nullptr;
        });
        if (!box) {
            Tell(title);
            return 1;
        }
        if (command == L"setcheck") {
            SendMessageW(box, BM_SETCHECK, _wtoi(argv[4]) ? BST_CHECKED : BST_UNCHECKED, 0);
            return 0;
        }
        std::printf("%d\n", SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
        return 0;
    }
    if (command == L"program" && argc >= 4) {
        std::vector<HWND> found;
        WaitFor(number(3), [&] { return !(found = TopLevel(title, true)).empty(); });
        if (found.empty()) {
            Tell(title);
            return 1;
        }
        DWORD process = 0;
        GetWindowThreadProcessId(found.front(), &process);
        const HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
        wchar_t path[32768] = {};
        DWORD size = 32767;
        const bool named = handle && QueryFullProcessImageNameW(handle, 0, path, &size);
        if (handle)
            CloseHandle(handle);
        if (!named)
            return 1;
        std::printf("%s\n", Utf8(path).c_str());
        return 0;
    }
    if (command == L"gone" && argc >= 4)
        return WaitFor(number(3), [&] { return TopLevel(title, true).empty(); }) ? 0 : 1;
    return Usage();
}
