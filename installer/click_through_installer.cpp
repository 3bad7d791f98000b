// click_through_installer.exe PROGRAM_NAME SECONDS
// For the installer's tests: plays a user who takes every default of an installer's pages. It
// waits for the dialog of a running program whose file is named PROGRAM_NAME (e.g.
// nestora-setup.exe, without regard to case), presses its default button (Next, Install,
// Finish: control id 1) whenever that button is enabled, and ends with 0 once the dialog, seen
// at least once, has gone; with 1 when that has not happened within SECONDS.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <thread>

namespace {

struct Search {
    const wchar_t* programName;
    HWND found = nullptr;
};

bool IsProgramNamed(DWORD processId, const wchar_t* programName) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return false;
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    const bool named = QueryFullProcessImageNameW(process, 0, path, &length) != 0;
    CloseHandle(process);
    if (!named)
        return false;
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    return _wcsicmp(slash ? slash + 1 : path, programName) == 0;
}

BOOL CALLBACK FindDialog(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<Search*>(parameter);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (IsWindowVisible(window) && std::wcscmp(className, L"#32770") == 0 &&
        IsProgramNamed(processId, search.programName)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindInstallerDialog(const wchar_t* programName) {
    Search search{programName};
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The default button's click, as the dialog receives it from the button itself; nothing while
// the dialog waits for a message box of its own (it is disabled then).
void PressDefaultButton(HWND dialog) {
    const HWND button = GetDlgItem(dialog, IDOK);
    if (button && IsWindowEnabled(dialog) && IsWindowVisible(button) && IsWindowEnabled(button)) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputws(L"usage: click_through_installer PROGRAM_NAME SECONDS\n", stderr);
        return 2;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::wcstol(argv[2], nullptr, 10));
    bool seen = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const HWND dialog = FindInstallerDialog(argv[1]);
        if (!dialog && seen)
            return 0;
        if (dialog) {
            seen = true;
            PressDefaultButton(dialog);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 1;
}
