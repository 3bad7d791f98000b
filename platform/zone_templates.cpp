/*
 * Holds the built-in security templates and copies a template's policies into a zone's key.
 * SeedTemplatePolicies writes the table into the HKLM TemplatePolicies keys.
 * CopyTemplatePoliciesInRegistry copies from those keys when they open and otherwise writes the
 * table itself, either way into the user's Zones\N key.
 */
#include "platform/zone_templates.h"

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_values.h"
#include "platform/zone_map.h"
#include "platform/zones.h"

namespace platform {
namespace {

using win::DWORD;
using win::HRESULT;
using win::LONG;

// One row for each URL action, holding its value at each of the five levels.
struct TemplatePolicy {
    const char* action;  // the URL action number in hexadecimal, as the value is named
    DWORD low, medLow, medium, medHigh, high;
};

// 0 allow, 1 prompt, 3 disallow; logon: 0x10000 prompt, 0x20000 automatic in the intranet,
// 0 automatic with the current user's name.
constexpr TemplatePolicy kTemplatePolicies[] = {
    {"1001", 0, 1, 1, 1, 3},                          // download signed controls
    {"1004", 1, 3, 3, 3, 3},                          // download unsigned controls
    {"1200", 0, 0, 0, 0, 3},                          // run controls and plug-ins
    {"1201", 1, 3, 3, 3, 3},                          // controls not marked safe
    {"1400", 0, 0, 0, 0, 3},                          // active scripting
    {"1406", 0, 1, 3, 3, 3},                          // data sources across domains
    {"1609", 1, 1, 1, 1, 3},                          // mixed content
    {"1803", 0, 0, 0, 0, 3},                          // file download
    {"1A00", 0, 0x20000, 0x20000, 0x20000, 0x10000},  // logon
    {"2500", 3, 3, 3, 0, 0},                          // protected mode (0 on)
};

struct TemplateLevel {
    DWORD level;
    const char* name;
    // A member pointer picks the level's column, so one row list serves every level: for High,
    // action "1400" reads 3.
    DWORD TemplatePolicy::*value;
};

constexpr TemplateLevel kTemplateLevels[] = {
    {URLTEMPLATE_LOW, "Low", &TemplatePolicy::low},
    {URLTEMPLATE_MEDLOW, "MedLow", &TemplatePolicy::medLow},
    {URLTEMPLATE_MEDIUM, "Medium", &TemplatePolicy::medium},
    {URLTEMPLATE_MEDHIGH, "MedHigh", &TemplatePolicy::medHigh},
    {URLTEMPLATE_HIGH, "High", &TemplatePolicy::high},
};

std::string TemplateKeyPath(const char* name) {
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\TemplatePolicies\\" +
           std::string(name);
}

// Only the five listed levels are found; Custom and any other number give nullptr.
const TemplateLevel* FindTemplate(DWORD level) {
    for (const TemplateLevel& entry : kTemplateLevels) {
        if (entry.level == level)
            return &entry;
    }
    return nullptr;
}

// Stops at the first failed write; values written before it stay in the key.
LONG WriteBuiltInPolicies(Registry& registry, const RegKey& key, const TemplateLevel& level) {
    for (const TemplatePolicy& policy : kTemplatePolicies) {
        if (const LONG status = WriteDwordValue(registry, key, policy.action, policy.*level.value);
            status != win::ERROR_SUCCESS) {
            return status;
        }
    }
    return win::ERROR_SUCCESS;
}

// Each value keeps its type and bytes. Target values of the same name are overwritten, and target
// values missing from the source are left alone.
LONG CopyValues(Registry& registry, const RegKey& source, const RegKey& target) {
    std::vector<std::string> names;
    if (const LONG listed = registry.EnumValueNames(source, names); listed != win::ERROR_SUCCESS)
        return listed;
    for (const std::string& name : names) {
        DWORD type = 0;
        const auto data = ReadRawValue(registry, source, name, type);
        if (!data)
            return win::ERROR_FILE_NOT_FOUND;
        const LONG written =
            registry.SetValue(target, name, type, data->data(), static_cast<DWORD>(data->size()));
        if (written != win::ERROR_SUCCESS)
            return written;
    }
    return win::ERROR_SUCCESS;
}

}  // namespace

LONG SeedTemplatePolicies(Registry& registry, DWORD view) {
    for (const TemplateLevel& level : kTemplateLevels) {
        RegKey key;
        const LONG opened =
            registry.CreateKey(RegKey::Root(Hive::LocalMachine), TemplateKeyPath(level.name),
                               KEY_ALL_ACCESS | view, key);
        // The first failure stops the seeding; levels seeded before it stay.
        if (opened != win::ERROR_SUCCESS)
            return opened;
        if (const LONG written = WriteBuiltInPolicies(registry, key, level);
            written != win::ERROR_SUCCESS) {
            return written;
        }
    }
    return win::ERROR_SUCCESS;
}

HRESULT CopyTemplatePoliciesInRegistry(Registry& registry, DWORD templateLevel, DWORD zone) {
    const TemplateLevel* level = FindTemplate(templateLevel);
    if (!level)
        return E_INVALIDARG;
    RegKey target;
    const LONG opened = registry.OpenKey(RegKey::Root(Hive::CurrentUser), ZoneKeyPath(zone),
                                         KEY_READ | KEY_WRITE, target);
    // A zone without a key, such as 9, is refused as an argument; other open failures are passed
    // on as HRESULTs.
    if (opened == win::ERROR_FILE_NOT_FOUND)
        return E_INVALIDARG;
    if (opened != win::ERROR_SUCCESS)
        return win::HRESULT_FROM_WIN32(opened);
    RegKey source;
    if (registry.OpenKey(RegKey::Root(Hive::LocalMachine), TemplateKeyPath(level->name), KEY_READ,
                         source) == win::ERROR_SUCCESS) {
        return win::HRESULT_FROM_WIN32(CopyValues(registry, source, target));
    }
    return win::HRESULT_FROM_WIN32(WriteBuiltInPolicies(registry, target, *level));
}

}  // namespace platform
