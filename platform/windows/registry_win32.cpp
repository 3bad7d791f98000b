#include "platform/windows/registry_win32.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/windows/wide_text.h"

// After the platform headers: windows.h defines macros with the names of their constants.
#include <windows.h>

namespace platform {
namespace {

// The 64-bit build stands for the 32-bit program, so it asks for the 32-bit view itself.
constexpr bool kIs64BitBuild = sizeof(void*) == 8;
constexpr ::DWORD kViewFlags = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
// What a write-protected key denies everyone: changing values, adding subkeys and links,
// being deleted. Reading, and changing the access list back, stay allowed.
constexpr ::DWORD kProtectedRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE;
// Longest value name plus terminator; key names are shorter still.
constexpr ::DWORD kMaxNameChars = 16384;

// An open registry handle, closed when the object goes.
class OpenedKey {
public:
    OpenedKey() = default;
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    ~OpenedKey() {
        if (handle_)
            RegCloseKey(handle_);
    }

    HKEY get() const { return handle_; }
    HKEY* out() { return &handle_; }

private:
    HKEY handle_ = nullptr;
};

HKEY HiveHandle(Hive hive) {
    switch (hive) {
        case Hive::LocalMachine:
            return HKEY_LOCAL_MACHINE;
        case Hive::CurrentUser:
            return HKEY_CURRENT_USER;
        case Hive::ClassesRoot:
            return HKEY_CLASSES_ROOT;
        case Hive::Users:
            return HKEY_USERS;
    }
    return HKEY_LOCAL_MACHINE;
}

// The view a call works in: the one `access` names, else the one the parent was opened with,
// else (in the 64-bit build) the 32-bit view.
::DWORD ViewOf(win::DWORD parentAccess, win::DWORD access) {
    ::DWORD view = access & kViewFlags;
    if (view == 0)
        view = parentAccess & kViewFlags;
    if (view == 0 && kIs64BitBuild)
        view = KEY_WOW64_32KEY;
    return view;
}

// RegOpenKeyExW of `path` below the hive root.
LONG OpenPath(Hive hive, const std::string& path, ::DWORD access, OpenedKey& key) {
    return RegOpenKeyExW(HiveHandle(hive), ToWide(path).c_str(), 0, access, key.out());
}

// The everyone group (S-1-1-0), freed with FreeSid.
class EveryoneSid {
public:
    EveryoneSid() {
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &sid_))
            sid_ = nullptr;
    }
    EveryoneSid(const EveryoneSid&) = delete;
    EveryoneSid& operator=(const EveryoneSid&) = delete;
    ~EveryoneSid() {
        if (sid_)
            FreeSid(sid_);
    }
    PSID get() const { return sid_; }

private:
    PSID sid_ = nullptr;
};

bool IsProtectionAce(const ACE_HEADER* header, PSID everyone) {
    if (header->AceType != ACCESS_DENIED_ACE_TYPE)
        return false;
    const auto* ace = reinterpret_cast<const ACCESS_DENIED_ACE*>(header);
    return ace->Mask == kProtectedRights &&
           EqualSid(const_cast<::DWORD*>(&ace->SidStart), everyone);
}

// The key's access list, as RegGetKeySecurity gives it (self-relative).
LONG ReadAccessList(HKEY key, std::vector<std::uint8_t>& descriptor, PACL& acl) {
    ::DWORD size = 0;
    LONG status = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    if (status != ERROR_INSUFFICIENT_BUFFER)
        return status;
    descriptor.resize(size);
    status = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size);
    if (status != ERROR_SUCCESS)
        return status;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    acl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted))
        return static_cast<LONG>(::GetLastError());
    if (!present)
        acl = nullptr;
    return ERROR_SUCCESS;
}

std::vector<const ACE_HEADER*> AccessEntries(PACL acl) {
    std::vector<const ACE_HEADER*> entries;
    if (acl == nullptr)
        return entries;
    for (::DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(acl, i, &ace))
            entries.push_back(static_cast<const ACE_HEADER*>(ace));
    }
    return entries;
}

bool HasProtection(PACL acl, PSID everyone) {
    for (const ACE_HEADER* entry : AccessEntries(acl)) {
        if (IsProtectionAce(entry, everyone))
            return true;
    }
    return false;
}

// The access list with the protection entry first (where a denial must stand) or without it.
// A missing list grants everything; with the protection it becomes "deny writing, allow all".
std::vector<std::uint8_t> RebuildAccessList(PACL old, PSID everyone, bool isProtected) {
    std::vector<const ACE_HEADER*> kept;
    ::DWORD size = sizeof(ACL);
    for (const ACE_HEADER* entry : AccessEntries(old)) {
        if (!IsProtectionAce(entry, everyone)) {
            kept.push_back(entry);
            size += entry->AceSize;
        }
    }
    const ::DWORD entrySize = sizeof(ACCESS_DENIED_ACE) + GetLengthSid(everyone);
    size += 2 * entrySize;
    std::vector<std::uint8_t> bytes(size);
    auto* acl = reinterpret_cast<PACL>(bytes.data());
    if (!InitializeAcl(acl, size, ACL_REVISION))
        return {};
    if (isProtected && !AddAccessDeniedAce(acl, ACL_REVISION, kProtectedRights, everyone))
        return {};
    for (const ACE_HEADER* entry : kept) {
        if (!AddAce(acl, ACL_REVISION, MAXDWORD, const_cast<ACE_HEADER*>(entry), entry->AceSize))
            return {};
    }
    if (old == nullptr && !AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, everyone))
        return {};
    return bytes;
}

LONG WriteAccessList(HKEY key, std::vector<std::uint8_t>& aclBytes) {
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(aclBytes.data()),
                                   FALSE)) {
        return static_cast<LONG>(::GetLastError());
    }
    return RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
}

// Whether the key carries the write protection. Windows refuses a protected key's deletion
// by itself; Wine does not check the right to delete, so the deletion asks first.
bool IsWriteProtected(Hive hive, const std::string& path, ::DWORD view) {
    OpenedKey key;
    if (OpenPath(hive, path, READ_CONTROL | view, key) != ERROR_SUCCESS)
        return false;
    std::vector<std::uint8_t> descriptor;
    PACL acl = nullptr;
    const EveryoneSid everyone;
    return everyone.get() && ReadAccessList(key.get(), descriptor, acl) == ERROR_SUCCESS &&
           HasProtection(acl, everyone.get());
}

// The key named by `subKey` below `parent`, with the view it is seen through.
RegKey Resolve(const RegKey& parent, std::string_view subKey, win::DWORD access) {
    std::vector<std::string> parts = SplitKeyPath(parent.path);
    for (std::string& part : SplitKeyPath(subKey))
        parts.push_back(std::move(part));
    return RegKey{parent.hive, JoinKeyPath(parts, 0, parts.size()),
                  access | ViewOf(parent.access, access)};
}

class Win32Registry final : public Registry {
public:
    win::LONG OpenKey(const RegKey& parent, std::string_view subKey, win::DWORD access,
                      RegKey& out) override {
        if ((access & kViewFlags) == kViewFlags)
            return ERROR_INVALID_PARAMETER;
        const RegKey key = Resolve(parent, subKey, access);
        OpenedKey opened;
        const LONG status = OpenPath(key.hive, key.path, key.access, opened);
        if (status == ERROR_SUCCESS)
            out = key;
        return status;
    }

    win::LONG CreateKey(const RegKey& parent, std::string_view subKey, win::DWORD access,
                        RegKey& out, bool* created) override {
        if ((access & kViewFlags) == kViewFlags)
            return ERROR_INVALID_PARAMETER;
        const RegKey key = Resolve(parent, subKey, access);
        OpenedKey existing;
        LONG status = OpenPath(key.hive, key.path, key.access, existing);
        if (status == ERROR_FILE_NOT_FOUND) {
            if ((parent.access & KEY_CREATE_SUB_KEY) == 0)
                return ERROR_ACCESS_DENIED;
            bool isNew = false;
            status = CreateBelowNearestAncestor(key, isNew);
            if (status == ERROR_SUCCESS && created != nullptr)
                *created = isNew;
        } else if (status == ERROR_SUCCESS && created != nullptr) {
            *created = false;
        }
        if (status == ERROR_SUCCESS)
            out = key;
        return status;
    }

    win::LONG QueryValue(const RegKey& key, std::string_view name, win::DWORD* type,
                         std::uint8_t* data, win::DWORD* size) override {
        if (data != nullptr && size == nullptr)
            return ERROR_INVALID_PARAMETER;
        OpenedKey opened;
        if (const LONG status = OpenWithRight(key, KEY_QUERY_VALUE, opened);
            status != ERROR_SUCCESS) {
            return status;
        }
        ::DWORD valueType = REG_NONE;
        ::DWORD valueSize = size != nullptr ? *size : 0;
        const LONG status = RegQueryValueExW(opened.get(), ToWide(name).c_str(), nullptr,
                                             &valueType, data, size ? &valueSize : nullptr);
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
            return status;
        if (type != nullptr)
            *type = valueType;
        if (size != nullptr)
            *size = valueSize;
        return status;
    }

    win::LONG SetValue(const RegKey& key, std::string_view name, win::DWORD type, const void* data,
                       win::DWORD size) override {
        if (data == nullptr && size != 0)
            return ERROR_INVALID_PARAMETER;
        OpenedKey opened;
        if (const LONG status = OpenWithRight(key, KEY_SET_VALUE, opened);
            status != ERROR_SUCCESS) {
            return status;
        }
        return RegSetValueExW(opened.get(), ToWide(name).c_str(), 0, type,
                              static_cast<const BYTE*>(data), size);
    }

    win::LONG DeleteValue(const RegKey& key, std::string_view name) override {
        OpenedKey opened;
        if (const LONG status = OpenWithRight(key, KEY_SET_VALUE, opened);
            status != ERROR_SUCCESS) {
            return status;
        }
        return RegDeleteValueW(opened.get(), ToWide(name).c_str());
    }

    // RegDeleteKeyW below the key's parent opened in the key's view, which works on every
    // Windows (RegDeleteKeyExW, which takes a view, is missing from 32-bit Windows XP).
    win::LONG DeleteKey(const RegKey& parent, std::string_view subKey) override {
        const RegKey key = Resolve(parent, subKey, 0);
        const ::DWORD view = key.access & kViewFlags;
        if (IsSystemKey(key.hive, key.path))
            return ERROR_ACCESS_DENIED;
        std::vector<std::string> parts = SplitKeyPath(key.path);
        OpenedKey container;
        if (const LONG status = OpenPath(key.hive, JoinKeyPath(parts, 0, parts.size() - 1),
                                         KEY_ENUMERATE_SUB_KEYS | view, container);
            status != ERROR_SUCCESS) {
            return status;
        }
        if (IsWriteProtected(key.hive, key.path, view))
            return ERROR_ACCESS_DENIED;
        return RegDeleteKeyW(container.get(), ToWide(parts.back()).c_str());
    }

    win::LONG EnumValueNames(const RegKey& key, std::vector<std::string>& names) override {
        OpenedKey opened;
        if (const LONG status = OpenWithRight(key, KEY_QUERY_VALUE, opened);
            status != ERROR_SUCCESS) {
            return status;
        }
        return CollectNames(names, [&](::DWORD index, wchar_t* name, ::DWORD* length) {
            return RegEnumValueW(opened.get(), index, name, length, nullptr, nullptr, nullptr,
                                 nullptr);
        });
    }

    win::LONG EnumSubKeyNames(const RegKey& key, std::vector<std::string>& names) override {
        OpenedKey opened;
        if (const LONG status = OpenWithRight(key, KEY_ENUMERATE_SUB_KEYS, opened);
            status != ERROR_SUCCESS) {
            return status;
        }
        return CollectNames(names, [&](::DWORD index, wchar_t* name, ::DWORD* length) {
            return RegEnumKeyExW(opened.get(), index, name, length, nullptr, nullptr, nullptr,
                                 nullptr);
        });
    }

    win::LONG SetWriteProtected(const RegKey& parent, std::string_view subKey,
                                bool isProtected) override {
        const RegKey key = Resolve(parent, subKey, 0);
        OpenedKey opened;
        if (const LONG status = OpenPath(
                key.hive, key.path, READ_CONTROL | WRITE_DAC | (key.access & kViewFlags), opened);
            status != ERROR_SUCCESS) {
            return status;
        }
        const EveryoneSid everyone;
        if (!everyone.get())
            return ERROR_NOT_ENOUGH_MEMORY;
        std::vector<std::uint8_t> descriptor;
        PACL acl = nullptr;
        if (const LONG status = ReadAccessList(opened.get(), descriptor, acl);
            status != ERROR_SUCCESS) {
            return status;
        }
        std::vector<std::uint8_t> rebuilt = RebuildAccessList(acl, everyone.get(), isProtected);
        if (rebuilt.empty())
            return static_cast<LONG>(::GetLastError());
        return WriteAccessList(opened.get(), rebuilt);
    }

private:
    // Opens the key for one call with the one right it needs, which the key must have been
    // opened with, as a handle carries the rights it was granted.
    static LONG OpenWithRight(const RegKey& key, ::DWORD right, OpenedKey& opened) {
        if ((key.access & right) == 0)
            return ERROR_ACCESS_DENIED;
        return OpenPath(key.hive, key.path, right | (key.access & kViewFlags), opened);
    }

    // Windows asks for the right to add subkeys on the key a new key goes into; it is asked
    // here of the nearest key that exists, so that Wine, which does not check it, refuses
    // the same keys.
    static LONG CreateBelowNearestAncestor(const RegKey& key, bool& isNew) {
        const std::vector<std::string> parts = SplitKeyPath(key.path);
        const ::DWORD view = key.access & kViewFlags;
        for (size_t count = parts.size(); count-- > 0;) {
            OpenedKey ancestor;
            const LONG status = OpenPath(key.hive, JoinKeyPath(parts, 0, count),
                                         KEY_CREATE_SUB_KEY | view, ancestor);
            if (status == ERROR_FILE_NOT_FOUND)
                continue;
            if (status != ERROR_SUCCESS)
                return status;
            OpenedKey created;
            ::DWORD disposition = 0;
            const LONG createStatus = RegCreateKeyExW(
                ancestor.get(), ToWide(JoinKeyPath(parts, count, parts.size())).c_str(), 0, nullptr,
                REG_OPTION_NON_VOLATILE, key.access, nullptr, created.out(), &disposition);
            isNew = disposition == REG_CREATED_NEW_KEY;
            return createStatus;
        }
        return ERROR_FILE_NOT_FOUND;
    }

    template <typename EnumerateOne>
    static LONG CollectNames(std::vector<std::string>& names, EnumerateOne enumerateOne) {
        names.clear();
        std::vector<wchar_t> buffer(kMaxNameChars);
        for (::DWORD index = 0;; ++index) {
            ::DWORD length = kMaxNameChars;
            const LONG status = enumerateOne(index, buffer.data(), &length);
            if (status == ERROR_NO_MORE_ITEMS)
                return ERROR_SUCCESS;
            if (status != ERROR_SUCCESS)
                return status;
            names.push_back(FromWide(std::wstring_view(buffer.data(), length)));
        }
    }
};

}  // namespace

std::unique_ptr<Registry> MakeWin32Registry() {
    return std::make_unique<Win32Registry>();
}

}  // namespace platform
