#include "platform/windows/wow64_redirection.h"

#include <algorithm>
#include <string_view>

#include "platform/windows/last_error.h"
#include "platform/windows_profile.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {
namespace {

constexpr win::DWORD kErrorInvalidFunction = 1;
constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";

wchar_t AsciiLowerWide(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool EqualsIgnoreCaseWide(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLowerWide(a[i]) != AsciiLowerWide(b[i]))
            return false;
    }
    return true;
}

std::wstring SystemWindowsFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
    std::wstring folder(buffer, length <= MAX_PATH ? length : 0);
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

// A full path split where redirection looks: the text before the name of a folder of the
// Windows folder, that name, and the rest. `folderName` is empty for paths outside the Windows
// folder.
struct SystemFolderPath {
    std::wstring_view head;        // "\\?\C:\Windows\"
    std::wstring_view folderName;  // "System32"
    std::wstring_view tail;        // "\drivers\etc\hosts", or empty

    // The components below the folder.
    std::wstring_view Below() const { return tail.empty() ? tail : tail.substr(1); }
};

SystemFolderPath SplitAtSystemFolder(std::wstring_view path, std::wstring_view windowsFolder) {
    const size_t start = path.starts_with(kLongPathPrefix) ? kLongPathPrefix.size() : 0;
    const std::wstring_view local = path.substr(start);
    if (windowsFolder.empty() || local.size() <= windowsFolder.size() + 1 ||
        local[windowsFolder.size()] != L'\\' ||
        !EqualsIgnoreCaseWide(local.substr(0, windowsFolder.size()), windowsFolder)) {
        return {};
    }
    const size_t nameStart = start + windowsFolder.size() + 1;
    const size_t nameEnd = std::min(path.find(L'\\', nameStart), path.size());
    return {path.substr(0, nameStart), path.substr(nameStart, nameEnd - nameStart),
            path.substr(nameEnd)};
}

std::wstring_view FirstComponent(std::wstring_view path) {
    return path.substr(0, std::min(path.find(L'\\'), path.size()));
}

// System32's folders that every process sees as they are.
bool IsExempt(std::wstring_view below) {
    const std::wstring_view child = FirstComponent(below);
    for (const std::wstring_view exempt :
         {L"catroot", L"catroot2", L"driverstore", L"logfiles", L"spool"}) {
        if (EqualsIgnoreCaseWide(child, exempt))
            return true;
    }
    if (!EqualsIgnoreCaseWide(child, L"drivers") || below.size() <= child.size())
        return false;
    return EqualsIgnoreCaseWide(FirstComponent(below.substr(child.size() + 1)), L"etc");
}

std::wstring WithFolderName(const SystemFolderPath& path, std::wstring_view folderName) {
    std::wstring result(path.head);
    result += folderName;
    result += path.tail;
    return result;
}

// The name of what a path to System32 (not to one of its exempt folders) reaches while
// redirection is on; empty for other paths.
std::wstring InSysWow64(const std::wstring& path, std::wstring_view windowsFolder) {
    const SystemFolderPath split = SplitAtSystemFolder(path, windowsFolder);
    if (EqualsIgnoreCaseWide(split.folderName, L"System32") && !IsExempt(split.Below()))
        return WithFolderName(split, L"SysWOW64");
    return {};
}

// ---------------------------------------------------------------------------------------------
// The 64-bit build: the 32-bit program's view, applied to the paths before Windows sees them.

// Per thread, as on Windows: true while the thread has switched redirection off.
thread_local bool t_emulatedRedirectionOff = false;

class EmulatedRedirection final : public Wow64Redirection {
public:
    EmulatedRedirection() : windowsFolder_(SystemWindowsFolder()) {}

    bool Disable(bool& oldValue) override {
        oldValue = t_emulatedRedirectionOff;
        t_emulatedRedirectionOff = true;
        return Succeed();
    }

    bool Revert(bool oldValue) override {
        t_emulatedRedirectionOff = oldValue;
        return Succeed();
    }

    bool IsEnabled() const override { return !t_emulatedRedirectionOff; }

    std::wstring Redirect(const std::wstring& path) const override {
        if (!IsEnabled())
            return path;
        if (std::wstring reached = InSysWow64(path, windowsFolder_); !reached.empty())
            return reached;
        const SystemFolderPath split = SplitAtSystemFolder(path, windowsFolder_);
        if (EqualsIgnoreCaseWide(split.folderName, L"Sysnative"))
            return WithFolderName(split, L"System32");
        return path;
    }

    std::wstring NameOf(const std::wstring& nativePath) const override {
        if (!IsEnabled())
            return nativePath;
        const SystemFolderPath split = SplitAtSystemFolder(nativePath, windowsFolder_);
        if (EqualsIgnoreCaseWide(split.folderName, L"System32") && !IsExempt(split.Below()))
            return WithFolderName(split, L"Sysnative");
        return nativePath;
    }

private:
    const std::wstring windowsFolder_;
};

// ---------------------------------------------------------------------------------------------
// A 64-bit build told that the system is 32-bit: no redirection at all.

class NoRedirection final : public Wow64Redirection {
public:
    bool Disable(bool&) override { return Fail(kErrorInvalidFunction); }
    bool Revert(bool) override { return Fail(kErrorInvalidFunction); }
    bool IsEnabled() const override { return false; }
    std::wstring Redirect(const std::wstring& path) const override { return path; }
    std::wstring NameOf(const std::wstring& nativePath) const override { return nativePath; }
};

// ---------------------------------------------------------------------------------------------
// The 32-bit build: Windows keeps the thread's switch and redirects in the file calls
// themselves (on a 32-bit system there is none). A path to System32 is still written out as
// the SysWOW64 path it reaches, so that what the program records for later names that file:
// the moves left for the restart are carried out by the 64-bit system, which would take
// System32 as its own. The functions are looked up at run time, since kernel32 of early
// systems lacks them.

using DisableFunction = BOOL(WINAPI*)(PVOID*);
using RevertFunction = BOOL(WINAPI*)(PVOID);

template <typename Function>
Function Kernel32Function(const char* name) {
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel32)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name)));
}

// The value Windows handed out for "switched off", which Revert must get back; the interface
// carries only whether redirection was off.
thread_local PVOID t_systemOffValue = nullptr;

class SystemRedirection final : public Wow64Redirection {
public:
    SystemRedirection()
        : windowsFolder_(SystemWindowsFolder()),
          disable_(Kernel32Function<DisableFunction>("Wow64DisableWow64FsRedirection")),
          revert_(Kernel32Function<RevertFunction>("Wow64RevertWow64FsRedirection")) {}

    bool Disable(bool& oldValue) override {
        if (!disable_ || !revert_)
            return Fail(kErrorInvalidFunction);
        PVOID value = nullptr;
        if (!disable_(&value))
            return FailWithSystemError();
        if (value)
            t_systemOffValue = value;
        oldValue = value != nullptr;
        return Succeed();
    }

    bool Revert(bool oldValue) override {
        if (!revert_)
            return Fail(kErrorInvalidFunction);
        const PVOID value =
            oldValue ? (t_systemOffValue ? t_systemOffValue : reinterpret_cast<PVOID>(1)) : nullptr;
        if (!revert_(value))
            return FailWithSystemError();
        return Succeed();
    }

    // Windows has no query: switching off answers the state before, which is then restored.
    bool IsEnabled() const override {
        PVOID value = nullptr;
        if (!disable_ || !revert_ || !disable_(&value))
            return false;
        revert_(value);
        return value == nullptr;
    }

    std::wstring Redirect(const std::wstring& path) const override {
        if (!IsEnabled())
            return path;
        std::wstring reached = InSysWow64(path, windowsFolder_);
        return reached.empty() ? path : reached;
    }

    // Paths from Windows are named as this process sees them already.
    std::wstring NameOf(const std::wstring& nativePath) const override { return nativePath; }

private:
    const std::wstring windowsFolder_;
    const DisableFunction disable_;
    const RevertFunction revert_;
};

}  // namespace

std::unique_ptr<Wow64Redirection> MakeWow64Redirection(const WindowsProfile& profile) {
    if constexpr (sizeof(void*) == 8) {
        if (profile.IsWow64())
            return std::make_unique<EmulatedRedirection>();
        return std::make_unique<NoRedirection>();
    }
    return std::make_unique<SystemRedirection>();
}

}  // namespace platform
