/*
 * Works out the install state of each configured component. DetectComponents runs DetectItem on
 * every item. DetectItem resets the status to installed, applies the item's detect rules in order
 * until one fails, and checks the item's files when the item still counts as installed. Finally it
 * turns a missing or outdated state into installable or upgradable when the item has something to
 * install from. The state lives in the kStateMask bits of status, and the rules set the
 * add-on-disabled and USB-key-absent flags beside it.
 */
#include "components/detection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "checks/registry_path.h"
#include "components/file_checks.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/usb.h"
#include "usbkey/usb_devices.h"

namespace components {
namespace {

// Ends with a backslash so the CLSID can be appended directly to form the subkey under the current
// user.
constexpr std::string_view kAddOnSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Settings\\";

void SetState(std::int32_t& status, std::int32_t state) {
    // Replaces only the state bits and keeps the flag bits. For example, a status with the add-on
    // flag set stays flagged when it becomes missing.
    status = (status & ~kStateMask) | state;
}

bool IsInstallable(const config::ComponentItem& item) {
    // Something to install from: at least one installer, or a file with a download URL.
    return !item.installers.empty() ||
           std::any_of(item.files.begin(), item.files.end(),
                       [](const config::ComponentFile& file) { return !file.url.empty(); });
}

bool FileRulePasses(const platform::FileSystem& files, std::string_view value) {
    std::string expanded;
    const win::DWORD size = files.ExpandEnvironmentStringsW(value, expanded, win::MAX_PATH);
    // Zero means the expansion failed, and a size above MAX_PATH means the expanded path did not
    // fit; either case fails the rule without a file lookup.
    return size != 0 && size <= win::MAX_PATH && files.PathFileExists(expanded);
}

// Applies one rule; false when it is a presence rule that failed and the walk stops.
bool ApplyRule(const config::DetectRule& rule, config::ComponentItem& item,
               platform::Context& context, const UsbDeviceLister& listUsbDevices) {
    if (rule.type == "clsid") {
        // A disabled add-on only raises a flag; whether the rule passes depends on registration
        // alone.
        if (IsAddonDisabled(*context.registry, rule.value, false)) {
            item.status |= config::kStatusAddOnDisabled;
        }
        return IsControlRegistered(context, rule.value);
    }
    if (rule.type == "reg") {
        return checks::RegistryValueExists(context, rule.value);
    }
    if (rule.type == "file") {
        return FileRulePasses(*context.files, rule.value);
    }
    if (rule.type == "usbkey") {
        // Sets or clears the absent flag but never fails the rule; an empty or unreadable id list
        // counts as absent.
        if (AnyUsbDevicePresent(ParseUsbKeyList(rule.value), listUsbDevices)) {
            item.status &= ~config::kStatusUsbKeyAbsent;
        } else {
            item.status |= config::kStatusUsbKeyAbsent;
        }
    }
    return true;  // "service" and unknown types pass
}

void DetectItem(config::ComponentItem& item, platform::Context& context,
                const UsbDeviceLister& listUsbDevices) {
    // Starting from kStateInstalled also clears flags left by an earlier run, before the rules may
    // set them again.
    item.status = kStateInstalled;
    for (const config::DetectRule& rule : item.detects) {
        // Rules after the first failing one are not applied, so a later usbkey or clsid rule
        // leaves its flag unset.
        if (!ApplyRule(rule, item, context, listUsbDevices)) {
            SetState(item.status, kStateMissing);
            break;
        }
    }
    if (StateOf(item.status) == kStateInstalled) {
        for (const config::ComponentFile& file : item.files) {
            if (!CheckComponentFile(*context.files, file)) {
                SetState(item.status, kStateOutdated);
                break;
            }
        }
    }
    const std::int32_t state = StateOf(item.status);
    if ((state == kStateOutdated || state == kStateMissing) && IsInstallable(item)) {
        SetState(item.status, state == kStateOutdated ? kStateUpgradable : kStateInstallable);
    }
}

// strtoul in base 0 on a 32-bit unsigned long: optional white space and sign, "0x" for
// hexadecimal, a leading "0" for octal; reading stops at the first character that does not
// fit. A negative number is negated modulo 2^32; a magnitude beyond 32 bits gives 0xFFFFFFFF.
std::uint32_t ReadLikeStrtoul32(const std::string& part) {
    const char* text = part.c_str();
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    const bool negative = *text == '-';
    if (negative) {
        ++text;
        // strtoull would accept its own white space or sign after the minus, so those are refused
        // here: "- 5" and "-+5" give 0 rather than a negated 5.
        if (std::isspace(static_cast<unsigned char>(*text)) || *text == '+' || *text == '-')
            return 0;
    }
    errno = 0;
    const unsigned long long magnitude = std::strtoull(text, nullptr, 0);
    // For example, "0x10" gives 16, "010" gives 8, "-1" gives 0xFFFFFFFF and "5000000000" gives
    // 0xFFFFFFFF.
    if (errno == ERANGE || magnitude > UINT32_MAX)
        return UINT32_MAX;
    const auto value = static_cast<std::uint32_t>(magnitude);
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

}  // namespace

UsbDeviceLister SystemUsbDeviceLister() {
    // A USB stack is opened on each call and released once the list has been taken. With this
    // lister, a stack is opened only for usbkey rules whose id list is not empty.
    return [] {
        const std::unique_ptr<platform::UsbStack> stack = platform::OpenUsbStack();
        return usbkey::EnumerateUsbDevices(*stack);
    };
}

void DetectComponents(std::vector<config::ComponentItem>& items, platform::Context& context,
                      const UsbDeviceLister& listUsbDevices) {
    for (config::ComponentItem& item : items) {
        DetectItem(item, context, listUsbDevices);
    }
}

bool IsControlRegistered(platform::Context& context, std::string_view clsid) {
    platform::RegKey key;
    const std::string subKey = "CLSID\\" + std::string(clsid) + "\\InprocServer32";
    if (context.registry->OpenKey(platform::RegKey::Root(platform::Hive::ClassesRoot), subKey,
                                  platform::KEY_READ, key) != win::ERROR_SUCCESS) {
        return false;
    }
    // Room for MAX_PATH two-byte characters. The value must be a string type, an even number of
    // bytes and end in a two-byte zero before it is converted and its file looked up.
    std::uint8_t buffer[win::MAX_PATH * 2];
    win::DWORD size = sizeof buffer;
    win::DWORD type = 0;
    if (context.registry->QueryValue(key, "", &type, buffer, &size) != win::ERROR_SUCCESS ||
        (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ) || size < 2 ||
        size % 2 != 0 || buffer[size - 1] != 0 || buffer[size - 2] != 0) {
        return false;
    }
    return context.files->PathFileExists(platform::RegSzToUtf8(buffer, size));
}

bool IsAddonDisabled(platform::Registry& registry, std::string_view clsid, bool reenable) {
    const std::string subKey = std::string(kAddOnSettingsKey) + std::string(clsid);
    const platform::RegKey currentUser = platform::RegKey::Root(platform::Hive::CurrentUser);
    platform::RegKey key;
    if (registry.OpenKey(currentUser, subKey, platform::KEY_READ, key) != win::ERROR_SUCCESS) {
        return false;
    }
    std::uint8_t flags[4] = {};
    win::DWORD size = sizeof flags;
    win::DWORD type = 0;
    // Only a DWORD of exactly 1 counts as disabled; other values, types or sizes read as enabled,
    // and so does a missing key.
    const bool disabled =
        registry.QueryValue(key, "Flags", &type, flags, &size) == win::ERROR_SUCCESS &&
        type == platform::REG_DWORD && size == 4 && flags[0] == 1 && flags[1] == 0 &&
        flags[2] == 0 && flags[3] == 0;
    if (disabled && reenable) {
        // Re-enabling removes the whole settings subkey, not just the Flags value.
        registry.DeleteKey(currentUser, subKey);
        return false;
    }
    return disabled;
}

bool ReenableAddOns(const config::ComponentItem& item, platform::Registry& registry) {
    bool allOn = true;
    for (const config::DetectRule& rule : item.detects) {
        if (rule.type == "clsid") {
            // Re-enables first and then reads again, so allOn stays true only when no CLSID rule
            // is still disabled; an item with no CLSID rules gives true.
            IsAddonDisabled(registry, rule.value, true);
            allOn = allOn && !IsAddonDisabled(registry, rule.value, false);
        }
    }
    return allOn;
}

std::vector<std::uint32_t> ParseUsbKeyList(std::string_view text) {
    std::vector<std::uint32_t> ids;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::uint32_t value = ReadLikeStrtoul32(std::string(
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start)));
        // Parts that read as 0 are dropped, so "0x10,abc,,7" gives 16 and 7, and empty text gives
        // no ids.
        if (value != 0) {
            ids.push_back(static_cast<std::uint32_t>(value));
        }
        if (comma == std::string_view::npos) {
            return ids;
        }
        start = comma + 1;
    }
}

bool AnyUsbDevicePresent(const std::vector<std::uint32_t>& ids,
                         const UsbDeviceLister& listUsbDevices) {
    // An empty list returns before the lister is called.
    if (ids.empty()) {
        return false;
    }
    const std::vector<std::uint32_t> attached = listUsbDevices();
    return std::any_of(ids.begin(), ids.end(), [&](std::uint32_t id) {
        return std::find(attached.begin(), attached.end(), id) != attached.end();
    });
}

}  // namespace components
