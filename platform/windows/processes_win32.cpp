#include "platform/windows/processes_win32.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/wow64_child_command_line.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"
// These need windows.h before them.
#include <objbase.h>
#include <shlwapi.h>
#include <tlhelp32.h>

namespace platform {
namespace {

// GetProcessTimes' creation time as one number; 0 when it cannot be read.
std::uint64_t CreationTimeOf(HANDLE process) {
    FILETIME creation{};
    FILETIME exit{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetProcessTimes(process, &creation, &exit, &kernel, &user))
        return 0;
    return (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

// A process opened only to be looked at; the limited right is unknown before Windows Vista.
UniqueHandle OpenToQuery(DWORD processId) {
    if (HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId))
        return UniqueHandle(process);
    return UniqueHandle(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
}

class Win32Process final : public Process {
public:
    Win32Process(UniqueHandle handle, win::DWORD id) : handle_(std::move(handle)), id_(id) {}

    win::DWORD Id() const override { return id_; }

    win::DWORD Wait(win::DWORD milliseconds) override {
        return ::WaitForSingleObject(handle_.Get(), milliseconds);
    }

    win::DWORD ExitCode() override {
        DWORD code = 0;
        if (!::GetExitCodeProcess(handle_.Get(), &code)) {
            SetLastError(::GetLastError());
            return WAIT_FAILED;
        }
        return code;
    }

    std::uint64_t CreationTime() const override { return CreationTimeOf(handle_.Get()); }

private:
    const UniqueHandle handle_;
    const win::DWORD id_;
};

bool IsBlankLine(std::wstring_view line) {
    return line.find_first_not_of(L" \t") == std::wstring_view::npos;
}

bool HasFolder(std::string_view file) {
    return file.find_first_of("\\/:") != std::string_view::npos;
}

std::string FinalComponent(std::wstring_view path) {
    const size_t separator = path.find_last_of(L"\\/");
    return FromWide(separator == std::wstring_view::npos ? path : path.substr(separator + 1));
}

// CreateProcessW with the program's defaults: no inherited handles, no creation flags, the
// program's environment and current folder. `application` may be null (the first token of the
// line names the program).
win::LONG StartProcess(const wchar_t* application, std::wstring commandLine,
                       std::unique_ptr<Process>& process) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    if (!::CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &information)) {
        return static_cast<win::LONG>(::GetLastError());
    }
    ::CloseHandle(information.hThread);
    process =
        std::make_unique<Win32Process>(UniqueHandle(information.hProcess), information.dwProcessId);
    return ERROR_SUCCESS;
}

// ShellExecuteExW reports most failures in the thread's error, some only in hInstApp.
win::LONG ShellExecuteError(const SHELLEXECUTEINFOW& info) {
    if (const DWORD error = ::GetLastError())
        return static_cast<win::LONG>(error);
    const auto code = static_cast<win::LONG>(reinterpret_cast<INT_PTR>(info.hInstApp));
    if (code == SE_ERR_NOASSOC || code == SE_ERR_ASSOCINCOMPLETE)
        return ERROR_NO_ASSOCIATION;
    return code == 0 ? ERROR_NOT_ENOUGH_MEMORY : code;  // 0: out of memory or resources
}

// A file type the command interpreter runs by itself (%PATHEXT%: ".COM;.EXE;.BAT;.CMD...").
bool IsProgramType(std::wstring_view extension, const FileSystem& files) {
    const std::string programTypes = files.GetEnvironmentVariable("PATHEXT").value_or("");
    const std::string type = FromWide(extension);
    size_t start = 0;
    while (start <= programTypes.size()) {
        const size_t end = std::min(programTypes.find(';', start), programTypes.size());
        if (EqualsIgnoreCase(std::string_view(programTypes).substr(start, end - start), type))
            return true;
        start = end + 1;
    }
    return false;
}

// A file without a program to open it: not a program, and its type (its extension) has no
// command for the default verb. Windows' ShellExecuteExW answers ERROR_NO_ASSOCIATION for it;
// Wine starts such a file as a program, so the association is looked up first.
bool HasNoAssociation(const std::wstring& file, const FileSystem& files) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const wchar_t* extension = ::PathFindExtensionW(file.c_str());
    if (*extension == L'\0')
        return true;
    if (IsProgramType(extension, files))
        return false;
    DWORD length = 0;
    const HRESULT found = ::AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN, ASSOCSTR_COMMAND,
                                              extension, nullptr, nullptr, &length);
    return FAILED(found);
}

// COM for the calling thread while a shell call runs, as ShellExecuteExW asks; a thread that
// already has it keeps its own.
class ComForShell {
public:
    ComForShell()
        : initialized_(SUCCEEDED(
              ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ComForShell(const ComForShell&) = delete;
    ComForShell& operator=(const ComForShell&) = delete;
    ~ComForShell() {
        if (initialized_)
            ::CoUninitialize();
    }

private:
    const bool initialized_;
};

class Win32Processes final : public Processes {
public:
    explicit Win32Processes(FileSystem& files) : files_(files) {}

    win::LONG CreateProcess(std::string_view commandLine,
                            std::unique_ptr<Process>& process) override {
        process.reset();
        std::wstring line = ToWide(CommandLineForChild(commandLine, files_));
        if (line.size() > kMaxCommandLineChars)
            return ERROR_FILENAME_EXCED_RANGE;
        if (IsBlankLine(line))
            return ERROR_INVALID_PARAMETER;
        return StartProcess(nullptr, std::move(line), process);
    }

    // A file named with its folder is the file of the program's own view (the redirected one
    // under WOW64), as its file calls see it; a bare name is searched by Windows.
    win::LONG ShellExecute(std::string_view file, std::string_view parameters,
                           std::unique_ptr<Process>& process) override {
        process.reset();
        std::wstring target = HasFolder(file) ? files_.ToNativePath(file).wstring() : L"";
        if (target.empty())
            target = ToWide(file);
        const std::wstring arguments = ToWide(parameters);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
        info.lpFile = target.c_str();
        info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
        info.nShow = SW_SHOW;
        const ComForShell com;
        if (HasNoAssociation(target, files_))
            return ERROR_NO_ASSOCIATION;
        ::SetLastError(ERROR_SUCCESS);
        if (!::ShellExecuteExW(&info))
            return ShellExecuteError(info);
        // No process when the file went to a program that was already running.
        if (info.hProcess) {
            process = std::make_unique<Win32Process>(UniqueHandle(info.hProcess),
                                                     ::GetProcessId(info.hProcess));
        }
        return ERROR_SUCCESS;
    }

    bool Snapshot(std::vector<ProcessEntry>& entries) override {
        entries.clear();
        const UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        if (!snapshot.IsOpen() || !::Process32FirstW(snapshot.Get(), &entry)) {
            SetLastError(::GetLastError());
            return false;
        }
        do {
            entries.push_back(ProcessEntry{entry.th32ProcessID, entry.th32ParentProcessID,
                                           FinalComponent(entry.szExeFile)});
        } while (::Process32NextW(snapshot.Get(), &entry));
        return true;
    }

    bool GetProcessCreationTime(win::DWORD processId, std::uint64_t& creationTime) override {
        const UniqueHandle process = OpenToQuery(processId);
        if (!process.IsOpen()) {
            SetLastError(::GetLastError());
            return false;
        }
        creationTime = CreationTimeOf(process.Get());
        return creationTime != 0;
    }

    // As the C library's system(): "%COMSPEC% /c command", else cmd.exe from the search path.
    int RunSystemCommand(std::string_view command) override {
        const std::wstring arguments = L" /c " + ToWide(command);
        std::unique_ptr<Process> process;
        const std::optional<std::string> comspec = files_.GetEnvironmentVariable("ComSpec");
        const std::wstring interpreter = comspec ? ToWide(*comspec) : L"";
        if (interpreter.empty() ||
            StartProcess(interpreter.c_str(), L'"' + interpreter + L'"' + arguments, process) !=
                ERROR_SUCCESS) {
            if (StartProcess(nullptr, L"cmd.exe" + arguments, process) != ERROR_SUCCESS)
                return -1;
        }
        if (process->Wait(INFINITE) != WAIT_OBJECT_0)
            return -1;
        return static_cast<int>(process->ExitCode());
    }

private:
    FileSystem& files_;
};

}  // namespace

std::unique_ptr<Processes> MakeWin32Processes(FileSystem& files) {
    return std::make_unique<Win32Processes>(files);
}

}  // namespace platform
