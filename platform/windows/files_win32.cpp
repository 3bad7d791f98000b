/*
 * Implements FileSystem on the wide Win32 calls for the program's UTF-8 Windows paths. Each path
 * first goes through GetFullPathNameW and then through the WOW64 redirection object, so the call
 * reaches the file the 32-bit program would see, and ToWindowsPath maps native paths back.
 * Operations end in Succeed, Fail or FailWithSystemError to give their bool result. A 64-bit build
 * standing in for a 32-bit program also substitutes the 32-bit values of a few environment
 * variables. Pending moves are only read: none is carried out.
 */
#include "platform/windows/files_win32.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/windows/last_error.h"
#include "platform/windows/pending_moves_win32.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/wow64_redirection.h"
#include "platform/windows_profile.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Win32 error codes by value; the second is turned into ERROR_ACCESS_DENIED by ReplaceFile, and
// the third is given to every pending move.
constexpr win::DWORD kErrorDirectory = 267;
constexpr win::DWORD kErrorUnableToRemoveReplaced = 1175;
constexpr win::DWORD kErrorSuccessRebootRequired = 3010;

// Text a call fills into a buffer of a given size, answering the length it wrote or, when the
// buffer is too small, the size it needs: the whole text, or empty when the call failed.
template <typename Call>
std::wstring ReadSizedText(Call call) {
    // The first buffer holds MAX_PATH + 1 = 261 characters. A path needing 300 characters with its
    // terminator returns 300; the buffer grows to max(300, 522) = 522, and the second call returns
    // 299 and is trimmed to it.
    std::wstring buffer(MAX_PATH + 1, L'\0');
    while (true) {
        const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        // Zero is both failure and an empty text, and both give an empty string.
        if (length == 0)
            return {};
        // A return equal to the buffer size counts as too small, so the loop runs again.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(std::max<size_t>(length, buffer.size() * 2));
    }
}

// GetFullPathNameW: relative paths, "." and "..", slashes and trailing dots and blanks of names
// resolved as every file call of Windows resolves them.
std::wstring FullPathOf(const std::wstring& path) {
    // An empty string comes back when GetFullPathNameW fails, and NativePath reports that error.
    return ReadSizedText([&](wchar_t* buffer, DWORD size) {
        return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr);
    });
}

// A drive letter that names no drive: Windows answers "path not found" for its paths.
bool IsOnUnmappedDrive(std::wstring_view path) {
    // "\\?\C:\x" is checked as "C:\x".
    if (path.starts_with(L"\\\\?\\"))
        path.remove_prefix(4);
    // Only "X:\" paths are tested; UNC and other forms count as mapped.
    if (path.size() < 3 || path[1] != L':' || path[2] != L'\\')
        return false;
    const wchar_t root[] = {path[0], L':', L'\\', L'\0'};
    return ::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
}

std::optional<std::wstring> ReadVariable(const std::wstring& name) {
    ::SetLastError(ERROR_SUCCESS);
    std::wstring value = ReadSizedText([&](wchar_t* buffer, DWORD size) {
        return ::GetEnvironmentVariableW(name.c_str(), buffer, size);
    });
    if (value.empty() && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
    return value;
}

std::vector<std::pair<std::string, std::string>> ReadEnvironmentBlock() {
    std::vector<std::pair<std::string, std::string>> variables;
    wchar_t* const block = ::GetEnvironmentStringsW();
    if (!block)
        return variables;
    // The block is a run of null-terminated entries that ends with an empty one, so each step
    // skips the text and its terminator.
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // The search starts at index 1, so a leading '=' is never the separator. "PATH=C:\x" gives
        // the name "PATH" and the value "C:\x"; an entry with no '=' is skipped.
        const size_t equals = text.find(L'=', 1);
        // Entries named "=C:" hold the current folders of the drives, not variables.
        if (text.starts_with(L'=') || equals == std::wstring_view::npos)
            continue;
        variables.emplace_back(FromWide(text.substr(0, equals)), FromWide(text.substr(equals + 1)));
    }
    ::FreeEnvironmentStringsW(block);
    return variables;
}

// What a 32-bit process on 64-bit Windows finds in its environment where a 64-bit process
// finds other values: a variable's value taken from another variable, or a fixed text.
struct Wow64Variable {
    std::string_view name;
    std::string_view source;
    std::string_view text;
};

// PROCESSOR_ARCHITEW6432 reads the real PROCESSOR_ARCHITECTURE, not the "x86" given for that name,
// because sources bypass this table.
constexpr Wow64Variable kWow64Variables[] = {
    {"ProgramFiles", "ProgramFiles(x86)", ""},
    {"CommonProgramFiles", "CommonProgramFiles(x86)", ""},
    {"PROCESSOR_ARCHITECTURE", "", "x86"},
    {"PROCESSOR_ARCHITEW6432", "PROCESSOR_ARCHITECTURE", ""},
};

// Case-insensitive linear search, so "programfiles" matches the first entry; returns nullptr when
// no name matches.
const Wow64Variable* FindWow64Variable(std::string_view name) {
    for (const Wow64Variable& variable : kWow64Variables) {
        if (EqualsIgnoreCase(variable.name, name))
            return &variable;
    }
    return nullptr;
}

// Closes a FindFirstFileW search.
class FileSearch {
public:
    // "C:\" becomes "C:\*" and "C:\x" becomes "C:\x\*". The first entry lands in `first`, so
    // callers handle it before calling Next.
    FileSearch(const std::wstring& folder, WIN32_FIND_DATAW& first) {
        const std::wstring pattern = folder + (folder.ends_with(L'\\') ? L"*" : L"\\*");
        handle_ = ::FindFirstFileW(pattern.c_str(), &first);
    }
    // Copying is deleted so that each search handle is closed once.
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;
    ~FileSearch() {
        if (IsOpen())
            ::FindClose(handle_);
    }

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // At the end it returns false and leaves ERROR_NO_MORE_FILES for ForEachEntry to read.
    bool Next(WIN32_FIND_DATAW& data) { return ::FindNextFileW(handle_, &data) != FALSE; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

bool IsDotEntry(const wchar_t* name) {
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// Calls `visit` for each entry of `folder` but "." and "..": ERROR_SUCCESS, or the first error
// of the search or of a visit.
template <typename Visit>
DWORD ForEachEntry(const std::wstring& folder, Visit visit) {
    WIN32_FIND_DATAW data{};
    FileSearch search(folder, data);
    if (!search.IsOpen()) {
        const DWORD error = ::GetLastError();
        // With no match at all, not even "." or "..", FindFirstFileW reports ERROR_FILE_NOT_FOUND,
        // which is read as an empty folder.
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;  // an empty drive root
    }
    do {
        if (IsDotEntry(data.cFileName))
            continue;
        // A nonzero code from the visit stops the search at once.
        if (const DWORD error = visit(data))
            return error;
    } while (search.Next(data));
    // Read right after Next fails, before the destructor's FindClose can change the code.
    const DWORD error = ::GetLastError();
    return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
}

DWORD LastErrorUnless(BOOL succeeded) {
    return succeeded ? ERROR_SUCCESS : ::GetLastError();
}

// rd /s: files read-only or not, folders below; a linked folder (junction or symbolic link)
// goes as a link, never what it points to.
DWORD RemoveTree(const std::wstring& folder) {
    // Recursion goes one level deep for each level of folders; the first error stops it, and what
    // is left stays.
    const DWORD error = ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
        const std::wstring path = folder + L'\\' + entry.cFileName;
        const DWORD attributes = entry.dwFileAttributes;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // RemoveDirectoryW on a reparse point removes the link and leaves its target's
            // contents in place.
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                return LastErrorUnless(::RemoveDirectoryW(path.c_str()));
            return RemoveTree(path);
        }
        // DeleteFileW refuses a read-only file, so the bit is cleared first; if clearing fails,
        // the delete reports the error.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        return LastErrorUnless(::DeleteFileW(path.c_str()));
    });
    // The folder itself goes only after every entry has gone.
    return error ? error : LastErrorUnless(::RemoveDirectoryW(folder.c_str()));
}

// The attributes SetFileAttributesW sets, of those a file has.
DWORD SettableAttributes(DWORD attributes) {
    constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD settable = attributes & kSettable;
    // READONLY|ARCHIVE|COMPRESSED gives READONLY|ARCHIVE; a folder's bits alone give
    // FILE_ATTRIBUTE_NORMAL, which stands for none set.
    return settable ? settable : FILE_ATTRIBUTE_NORMAL;
}

// The file's data written through to the disk.
bool FlushToDisk(const std::wstring& path) {
    // FlushFileBuffers needs a handle with write access; sharing every mode lets this open succeed
    // while others hold the file.
    const UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.IsOpen() && ::FlushFileBuffers(file.Get());
}

bool ReadWholeFile(HANDLE file, std::string& bytes) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size))
        return false;
    // The size is only a hint: the loop reads until ReadFile succeeds with zero bytes, so a file
    // that changes size is still read to its end.
    bytes.reserve(static_cast<size_t>(size.QuadPart));
    char block[65536];
    DWORD count = 0;
    while (::ReadFile(file, block, sizeof block, &count, nullptr)) {
        if (count == 0)
            return true;
        bytes.append(block, count);
    }
    return false;
}

bool WriteWholeFile(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // Chunks of at most 1 GiB fit a DWORD count; advancing by `written` resumes after a short
        // write. An empty text writes nothing and succeeds.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

class Win32FileSystem final : public FileSystem {
public:
    explicit Win32FileSystem(const WindowsProfile& profile)
        : redirection_(MakeWow64Redirection(profile)),
          wow64Environment_(sizeof(void*) == 8 && profile.IsWow64()) {}

    fs::path ToNativePath(std::string_view windowsPath) const override {
        std::wstring native = NativePath(windowsPath);
        // Only this path checks for an unmapped drive; the other methods let the Windows call
        // report its own error.
        if (!native.empty() && IsOnUnmappedDrive(native)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            native.clear();
        }
        return native;
    }

    std::string ToWindowsPath(const fs::path& nativePath) const override {
        if (nativePath.empty())
            return {};
        const std::wstring full = FullPathOf(nativePath.wstring());
        // NameOf maps the full native path back to the name the program uses; failure of
        // GetFullPathNameW gives an empty string.
        return full.empty() ? std::string() : FromWide(redirection_->NameOf(full));
    }

    std::optional<std::string> GetEnvironmentVariable(std::string_view name) const override {
        if (wow64Environment_) {
            if (const Wow64Variable* variable = FindWow64Variable(name)) {
                if (!variable->text.empty())
                    return std::string(variable->text);
                // When source is unset, lookup falls through to the variable's own name.
                if (auto value = ReadVariable(ToWide(variable->source)))
                    return FromWide(*value);
            }
        }
        const auto value = ReadVariable(ToWide(name));
        return value ? std::optional<std::string>(FromWide(*value)) : std::nullopt;
    }

    std::vector<std::pair<std::string, std::string>> GetEnvironment() const override {
        std::vector<std::pair<std::string, std::string>> variables = ReadEnvironmentBlock();
        if (!wow64Environment_)
            return variables;
        for (const Wow64Variable& wow64 : kWow64Variables) {
            const std::optional<std::string> value = GetEnvironmentVariable(wow64.name);
            if (!value)
                continue;
            // Table values replace block entries of the same name in place; missing ones are
            // appended under the table's spelling, and the block's order is kept.
            auto existing = std::find_if(variables.begin(), variables.end(), [&](const auto& v) {
                return EqualsIgnoreCase(v.first, wow64.name);
            });
            if (existing == variables.end()) {
                variables.emplace_back(wow64.name, *value);
            } else {
                existing->second = *value;
            }
        }
        return variables;
    }

    std::string GetTempPath() const override {
        return FromWide(ReadSizedText(
            [](wchar_t* buffer, DWORD size) { return ::GetTempPathW(size, buffer); }));
    }

    std::string GetModuleFileName() const override {
        return FromWide(ReadSizedText([](wchar_t* buffer, DWORD size) {
            const DWORD length = ::GetModuleFileNameW(nullptr, buffer, size);
            // On truncation GetModuleFileNameW returns the buffer size, not the size it needs;
            // returning size + 1 = 262 for 261 makes ReadSizedText grow to 522.
            return length == size ? size + 1 : length;  // truncated: ask for more
        }));
    }

    bool Wow64DisableWow64FsRedirection(bool& oldValue) override {
        return redirection_->Disable(oldValue);
    }

    bool Wow64RevertWow64FsRedirection(bool oldValue) override {
        return redirection_->Revert(oldValue);
    }

    bool IsWow64FsRedirectionEnabled() const override { return redirection_->IsEnabled(); }

    bool PathFileExists(std::string_view path) const override {
        // Attributes leaves the last error of the lookup, so a false answer carries its reason.
        return Attributes(path) != INVALID_FILE_ATTRIBUTES;
    }

    bool IsDirectory(std::string_view path) const override {
        const DWORD attributes = Attributes(path);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    bool DeleteFile(std::string_view path) override {
        const std::wstring native = NativePath(path);
        return !native.empty() && Result(::DeleteFileW(native.c_str()));
    }

    bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) override {
        const std::wstring source = NativePath(from);
        const std::wstring target = NativePath(to);
        return !source.empty() && !target.empty() &&
               Result(::CopyFileW(source.c_str(), target.c_str(), failIfExists));
    }

    bool MoveFile(std::string_view from, std::string_view to) override {
        // MOVEFILE_COPY_ALLOWED lets a move across volumes become a copy and a delete.
        return MoveFileEx(from, to, MOVEFILE_COPY_ALLOWED);
    }

    // An empty `to` goes to Windows as no name (a deletion when delayed). Windows refuses a
    // delayed copy; the check is made here too, since Wine records one.
    bool MoveFileEx(std::string_view from, std::string_view to, win::DWORD flags) override {
        if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) && (flags & MOVEFILE_COPY_ALLOWED))
            return Fail(ERROR_INVALID_PARAMETER);
        const std::wstring source = NativePath(from);
        // An empty `to` is not converted, since NativePath would fail it with
        // ERROR_PATH_NOT_FOUND; a non-empty `to` that fails to convert ends the call with that
        // error.
        const std::wstring target = to.empty() ? std::wstring() : NativePath(to);
        if (source.empty() || (!to.empty() && target.empty()))
            return false;
        return Result(::MoveFileExW(source.c_str(), to.empty() ? nullptr : target.c_str(), flags));
    }

    bool CreateDirectory(std::string_view path) override {
        const std::wstring native = NativePath(path);
        return !native.empty() && Result(::CreateDirectoryW(native.c_str(), nullptr));
    }

    bool RemoveDirectory(std::string_view path, bool recursive) override {
        const std::wstring native = NativePath(path);
        if (native.empty())
            return false;
        // Without recursion RemoveDirectoryW refuses a folder that is not empty.
        if (!recursive)
            return Result(::RemoveDirectoryW(native.c_str()));
        // A file path fails here with ERROR_DIRECTORY before any removal begins.
        if (!IsFolder(native))
            return false;
        const DWORD error = RemoveTree(native);
        return error ? Fail(error) : Succeed();
    }

    bool ListDirectory(std::string_view path, std::vector<std::string>& names) const override {
        names.clear();
        const std::wstring native = NativePath(path);
        if (native.empty() || !IsFolder(native))
            return false;
        const DWORD error = ForEachEntry(native, [&](const WIN32_FIND_DATAW& entry) {
            names.push_back(FromWide(entry.cFileName));
            return DWORD{ERROR_SUCCESS};
        });
        // Names are cleared on failure, so a caller never gets a partial list.
        if (error) {
            names.clear();
            return Fail(error);
        }
        // Sorted by UTF-8 bytes, not ignoring case: "Z" comes before "b".
        std::sort(names.begin(), names.end());
        return Succeed();
    }

    bool ReadFile(std::string_view path, std::string& bytes) const override {
        bytes.clear();
        const std::wstring native = NativePath(path);
        if (native.empty())
            return false;
        const UniqueHandle file(::CreateFileW(
            native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsOpen())
            return FailWithSystemError();
        // Bytes are cleared on failure, so no partial content comes back.
        if (!ReadWholeFile(file.Get(), bytes)) {
            bytes.clear();
            return FailWithSystemError();
        }
        return Succeed();
    }

    bool WriteFile(std::string_view path, std::string_view bytes) override {
        const std::wstring native = NativePath(path);
        if (native.empty())
            return false;
        // CREATE_ALWAYS truncates an existing file or makes a new one; others may only read while
        // it is written.
        const UniqueHandle file(::CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                              nullptr));
        if (!file.IsOpen())
            return FailWithSystemError();
        return Result(WriteWholeFile(file.Get(), bytes));
    }

    // ReplaceFileW keeps the replaced file's attributes, security and times on the new data.
    // The refusals of the interface are checked first, so that they change nothing and carry
    // the interface's codes. The replacement gets the attributes before it takes the place, as
    // Wine's ReplaceFileW does not carry them over.
    bool ReplaceFile(std::string_view replaced, std::string_view replacement) override {
        const std::wstring target = NativePath(replaced);
        const std::wstring source = NativePath(replacement);
        if (target.empty() || source.empty())
            return false;
        const DWORD targetAttributes = ::GetFileAttributesW(target.c_str());
        const DWORD sourceAttributes = ::GetFileAttributesW(source.c_str());
        if (targetAttributes == INVALID_FILE_ATTRIBUTES ||
            sourceAttributes == INVALID_FILE_ATTRIBUTES) {
            return FailWithSystemError();
        }
        // These refusals come before any change: a folder or a read-only file as the target, or a
        // folder as the replacement, gives ERROR_ACCESS_DENIED.
        if ((targetAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) ||
            (sourceAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        // The replacement's data reaches the disk and gets the target's settable attributes before
        // it takes the place; if ReplaceFileW then fails, the replacement keeps those attributes.
        if (!FlushToDisk(source) ||
            !::SetFileAttributesW(source.c_str(), SettableAttributes(targetAttributes)))
            return FailWithSystemError();
        // No backup file is kept, and merge errors are ignored.
        if (!::ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            const DWORD error = ::GetLastError();
            return Fail(error == kErrorUnableToRemoveReplaced ? ERROR_ACCESS_DENIED : error);
        }
        return Succeed();
    }

    std::vector<PendingMove> GetPendingMoves() const override {
        return ReadPendingFileRenameOperations();
    }

    std::vector<PendingMoveResult> ApplyPendingMoves() override {
        std::vector<PendingMoveResult> results;
        // No file is moved here: each pending move comes back unchanged with
        // kErrorSuccessRebootRequired.
        for (PendingMove& move : GetPendingMoves()) {
            results.push_back(PendingMoveResult{std::move(move), kErrorSuccessRebootRequired});
        }
        return results;
    }

private:
    // The path the calling thread's file calls reach; empty (with the error) when the text is
    // not a path.
    std::wstring NativePath(std::string_view windowsPath) const {
        // An empty text gets ERROR_PATH_NOT_FOUND.
        if (windowsPath.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return {};
        }
        const std::wstring full = FullPathOf(ToWide(windowsPath));
        if (full.empty()) {
            FailWithSystemError();
            return {};
        }
        // On 64-bit Windows this maps System32 to SysWOW64, as the LoadLibraryW test checks.
        return redirection_->Redirect(full);
    }

    DWORD Attributes(std::string_view path) const {
        const std::wstring native = NativePath(path);
        if (native.empty())
            return INVALID_FILE_ATTRIBUTES;
        const DWORD attributes = ::GetFileAttributesW(native.c_str());
        // Called only for the error it records; its bool result is dropped.
        Result(attributes != INVALID_FILE_ATTRIBUTES);
        return attributes;
    }

    // A folder; else false with ERROR_DIRECTORY for a file, or the error that hides it.
    static bool IsFolder(const std::wstring& native) {
        const DWORD attributes = ::GetFileAttributesW(native.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return FailWithSystemError();
        // A file gives ERROR_DIRECTORY; a missing path gives the system's error.
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? true : Fail(kErrorDirectory);
    }

    static bool Result(bool succeeded) { return succeeded ? Succeed() : FailWithSystemError(); }

    // Built once from the profile and used by every path conversion in both directions and by the
    // three redirection methods.
    const std::unique_ptr<Wow64Redirection> redirection_;
    const bool wow64Environment_;
};

}  // namespace

std::unique_ptr<FileSystem> MakeWin32FileSystem(const WindowsProfile& profile) {
    return std::make_unique<Win32FileSystem>(profile);
}

}  // namespace platform
