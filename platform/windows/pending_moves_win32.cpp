/*
 * Reads the moves Windows has recorded for its next start and turns them into PendingMove entries.
 * ReadPendingFileRenameOperations opens the Session Manager key through RegistryKey, reads the
 * value as wide text and hands it to ParsePendingFileRenameOperations. The parser takes strings in
 * pairs with NextString and turns each NT path into Windows form with WindowsPathOf. A missing
 * key, a missing value or a value that is not REG_MULTI_SZ gives empty text, and so no moves.
 */
#include "platform/windows/pending_moves_win32.h"

#include <algorithm>
#include <string>

#include "platform/windows/wide_text.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {
namespace {

constexpr wchar_t kSessionManagerKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";

// "\??\C:\a" is "C:\a", "\??\UNC\server\share" is "\\server\share".
std::string WindowsPathOf(std::wstring_view ntPath) {
    constexpr std::wstring_view kDosDevices = L"\\??\\";
    constexpr std::wstring_view kUnc = L"UNC\\";
    if (!ntPath.starts_with(kDosDevices))
        return FromWide(ntPath);
    ntPath.remove_prefix(kDosDevices.size());
    // After the prefix is removed, "UNC\server\share" loses its "UNC\" and gets "\\" in front.
    if (ntPath.starts_with(kUnc))
        return "\\\\" + FromWide(ntPath.substr(kUnc.size()));
    return FromWide(ntPath);
}

// The text up to the next terminator (or the end), moving `position` past it.
std::wstring_view NextString(std::wstring_view data, size_t& position) {
    if (position >= data.size()) {
        position = data.size();
        return {};
    }
    // find gives npos when no terminator follows, so the min makes an unterminated last string run
    // to the end of the data.
    const size_t end = std::min(data.find(L'\0', position), data.size());
    const std::wstring_view text = data.substr(position, end - position);
    // This can leave position one past the end; the next call and the caller's loop both treat
    // that as the end.
    position = end + 1;
    return text;
}

class RegistryKey {
public:
    explicit RegistryKey(const wchar_t* path) {
        // A key that fails to open stays null, and ReadMultiString then returns empty text.
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_)
            ::RegCloseKey(key_);
    }

    // The value's data as wide text; empty when it is absent or not text.
    std::wstring ReadMultiString(const wchar_t* name) const {
        DWORD type = 0;
        DWORD bytes = 0;
        if (!key_ ||
            ::RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
            return {};
        while (true) {
            // Rounds the byte count up to whole characters, e.g. 7 bytes become 4 characters.
            std::wstring data((bytes + sizeof(wchar_t) - 1) / sizeof(wchar_t), L'\0');
            DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
            const LONG result = ::RegQueryValueExW(key_, name, nullptr, &type,
                                                   reinterpret_cast<BYTE*>(data.data()), &size);
            if (result == ERROR_MORE_DATA) {
                // On ERROR_MORE_DATA, size holds the bytes now needed, so the loop retries with a
                // larger buffer.
                bytes = size;  // the value grew meanwhile
                continue;
            }
            if (result != ERROR_SUCCESS || type != REG_MULTI_SZ)
                return {};
            // Trailing terminators are kept; the parser stops at the empty string they form.
            data.resize(size / sizeof(wchar_t));
            return data;
        }
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace

std::vector<PendingMove> ParsePendingFileRenameOperations(std::wstring_view data) {
    std::vector<PendingMove> moves;
    size_t position = 0;
    while (position < data.size()) {
        const std::wstring_view from = NextString(data, position);
        // An empty source ends the parse, so no pair after it is read.
        if (from.empty())
            break;  // the list's closing terminator
        std::wstring_view to = NextString(data, position);
        const bool replaceExisting = to.starts_with(L'!');
        if (replaceExisting)
            to.remove_prefix(1);
        // A target that is empty, or missing at the end of the data, stays empty and marks a
        // deletion.
        moves.push_back(
            PendingMove{WindowsPathOf(from), to.empty() ? "" : WindowsPathOf(to), replaceExisting});
    }
    return moves;
}

std::vector<PendingMove> ReadPendingFileRenameOperations() {
    return ParsePendingFileRenameOperations(
        RegistryKey(kSessionManagerKey).ReadMultiString(kPendingValue));
}

}  // namespace platform
