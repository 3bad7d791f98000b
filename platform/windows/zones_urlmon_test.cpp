/*
 * Tests the urlmon zones against the registry. Each fixture builds a Win32 registry and the zones
 * on top of it. Attribute changes, template copies and zone mappings are checked against the HKCU
 * Internet Settings keys where they land. UserDword reads those keys directly, so a test compares
 * what the interface reports with what is stored. ZoneOf creates a new security manager for every
 * lookup, so a mapping must be seen by a manager created after it was set.
 */
#include "platform/windows/zones_urlmon.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "platform/registry_values.h"
#include "platform/windows/registry_win32.h"
#include "platform/zones.h"

namespace platform {
namespace {

constexpr std::string_view kInternetSettings =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Each suite runs in a fresh Wine prefix, so the zones start as Wine installs them.
class UrlmonZonesTest : public ::testing::Test {
protected:
    // Returns nothing when the key does not exist, so a test can check that a key was removed as
    // well as what a value holds.
    std::optional<win::DWORD> UserDword(const std::string& subKey, std::string_view name) {
        RegKey key;
        std::string path(kInternetSettings);
        path.append("\\").append(subKey);
        if (registry_->OpenKey(RegKey::Root(Hive::CurrentUser), path, KEY_READ, key) != 0) {
            return std::nullopt;
        }
        return ReadDwordValue(*registry_, key, name);
    }
    static ZoneAttributes EmptyRecord() {
        ZoneAttributes attributes;
        attributes.cbSize = kZoneAttributesSize;
        attributes.flags = ZAFLAGS_NO_CACHE;
        return attributes;
    }
    // Starts from URLZONE_INVALID so that a failed lookup does not pass for a real zone, and the
    // failing URL is reported.
    win::DWORD ZoneOf(std::string_view url) {
        win::DWORD zone = URLZONE_INVALID;
        EXPECT_EQ(zones_->CreateSecurityManager()->MapUrlToZone(url, zone, 0), 0) << url;
        return zone;
    }

    // registry_ is declared before zones_, so it is destroyed after them and outlives the zone
    // objects, as MakeUrlmonZones requires.
    std::unique_ptr<Registry> registry_ = MakeWin32Registry();
    std::unique_ptr<InternetZones> zones_ = MakeUrlmonZones(*registry_);
};

TEST_F(UrlmonZonesTest, AttributesAreReadAndStoredWhereTheBrowserKeepsThem) {
    const auto manager = zones_->CreateZoneManager();
    ASSERT_NE(manager, nullptr);
    ZoneAttributes internet = EmptyRecord();
    ASSERT_EQ(manager->GetZoneAttributes(URLZONE_INTERNET, internet), 0);
    EXPECT_FALSE(internet.displayName.empty());
    EXPECT_EQ(UserDword("Zones\\3", "RecommendedLevel"), internet.templateRecommended);
    EXPECT_EQ(UserDword("Zones\\3", "CurrentLevel"), internet.templateCurrentLevel);
    EXPECT_EQ(UserDword("Zones\\3", "Flags"), internet.flags);

    ZoneAttributes intranet = EmptyRecord();
    ASSERT_EQ(manager->GetZoneAttributes(URLZONE_INTRANET, intranet), 0);
    // 300 characters are more than a description holds; the reread expects the text cut to
    // kZoneDescriptionChars - 1 characters.
    intranet.description = std::string(300, 'd');
    intranet.templateCurrentLevel = URLTEMPLATE_LOW;
    intranet.flags = 0x1234;
    ASSERT_EQ(manager->SetZoneAttributes(URLZONE_INTRANET, intranet), 0);

    ZoneAttributes reread = EmptyRecord();
    // A second manager rereads the record, so the values must come from the stored zone and not
    // from the first manager.
    ASSERT_EQ(zones_->CreateZoneManager()->GetZoneAttributes(URLZONE_INTRANET, reread), 0);
    EXPECT_EQ(reread.description, std::string(kZoneDescriptionChars - 1, 'd'));
    EXPECT_EQ(reread.templateCurrentLevel, URLTEMPLATE_LOW);
    EXPECT_EQ(reread.flags, 0x1234u);
    EXPECT_EQ(reread.displayName, intranet.displayName);
    EXPECT_EQ(UserDword("Zones\\1", "CurrentLevel"), URLTEMPLATE_LOW);
}

TEST_F(UrlmonZonesTest, ShortRecordsAndUnknownZonesAreRefused) {
    const auto manager = zones_->CreateZoneManager();
    ZoneAttributes attributes = EmptyRecord();
    attributes.cbSize = kZoneAttributesSize - 1;
    EXPECT_EQ(manager->GetZoneAttributes(URLZONE_INTERNET, attributes), E_INVALIDARG);
    EXPECT_EQ(manager->SetZoneAttributes(URLZONE_INTERNET, attributes), E_INVALIDARG);
    attributes = EmptyRecord();
    attributes.displayName = "untouched";
    // Zone 7 has no zone key; the refused Get must leave the caller's record as it was.
    EXPECT_EQ(manager->GetZoneAttributes(7, attributes), E_INVALIDARG);
    EXPECT_EQ(attributes.displayName, "untouched");
    EXPECT_EQ(manager->SetZoneAttributes(7, attributes), E_INVALIDARG);
}

TEST_F(UrlmonZonesTest, ATemplatesPoliciesAreCopiedIntoTheZone) {
    const auto manager = zones_->CreateZoneManager();
    ASSERT_EQ(manager->CopyTemplatePoliciesToZone(URLTEMPLATE_HIGH, URLZONE_INTERNET, 0), 0);
    // High gives action 1400 the value 3 and 1A00 the value 0x10000. Copying Medium afterwards
    // sets 1400 to 0, so a later copy replaces earlier values.
    EXPECT_EQ(UserDword("Zones\\3", "1400"), 3u);  // active scripting disallowed
    EXPECT_EQ(UserDword("Zones\\3", "1A00"), 0x10000u);
    ASSERT_EQ(manager->CopyTemplatePoliciesToZone(URLTEMPLATE_MEDIUM, URLZONE_INTERNET, 0), 0);
    EXPECT_EQ(UserDword("Zones\\3", "1400"), 0u);
    // Custom is not among the template levels, and zone 9 has no zone key, so both are refused.
    EXPECT_EQ(manager->CopyTemplatePoliciesToZone(URLTEMPLATE_CUSTOM, URLZONE_INTERNET, 0),
              E_INVALIDARG);
    EXPECT_EQ(manager->CopyTemplatePoliciesToZone(URLTEMPLATE_HIGH, 9, 0), E_INVALIDARG);
}

TEST_F(UrlmonZonesTest, MappedSitesAreKeptInTheZoneMapAndFoundAgain) {
    const auto manager = zones_->CreateSecurityManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(ZoneOf("https://ebank.tinglanbank.example/index"), URLZONE_INTERNET);

    ASSERT_EQ(
        manager->SetZoneMapping(URLZONE_TRUSTED, "https://ebank.tinglanbank.example", SZM_CREATE),
        0);
    ASSERT_EQ(manager->SetZoneMapping(URLZONE_UNTRUSTED, "*.ads.example.com", SZM_CREATE), 0);
    ASSERT_EQ(manager->SetZoneMapping(URLZONE_UNTRUSTED, "http://192.0.2.7", SZM_CREATE), 0);
    // The first pattern splits into its two-label domain and the prefix "ebank", with the value
    // named by the scheme. The wildcard pattern has scheme "*" and the key "*.ads" under
    // "example.com". The address gets a new numbered range key, Range1 in a fresh prefix.
    EXPECT_EQ(UserDword("ZoneMap\\Domains\\tinglanbank.example\\ebank", "https"), URLZONE_TRUSTED);
    EXPECT_EQ(UserDword("ZoneMap\\Domains\\example.com\\*.ads", "*"), URLZONE_UNTRUSTED);
    EXPECT_EQ(UserDword("ZoneMap\\Ranges\\Range1", "http"), URLZONE_UNTRUSTED);

    const struct {
        const char* url;
        win::DWORD zone;
    } cases[] = {
        {"https://ebank.tinglanbank.example/index", URLZONE_TRUSTED},
        {"http://ebank.tinglanbank.example/", URLZONE_INTERNET},
        {"https://www.tinglanbank.example/", URLZONE_INTERNET},
        {"http://img.ads.example.com/a.gif", URLZONE_UNTRUSTED},
        {"http://ads.example.com/", URLZONE_INTERNET},
        {"http://192.0.2.7:8080/", URLZONE_UNTRUSTED},
        {"https://192.0.2.7/", URLZONE_INTERNET},
        {"file:///C:/windows/win.ini", URLZONE_LOCAL_MACHINE},
    };
    // Plain http on the mapped host finds neither an "http" nor a "*" value. "img.ads" ends with
    // ".ads", but "ads" alone does not. The port is dropped before the range test, and the range
    // maps http only.
    for (const auto& [url, zone] : cases)
        EXPECT_EQ(ZoneOf(url), zone) << url;

    ASSERT_EQ(
        manager->SetZoneMapping(URLZONE_TRUSTED, "https://ebank.tinglanbank.example", SZM_DELETE),
        0);
    // The delete removes the value and then the now empty site key, so the lookup falls back to
    // the Internet zone.
    EXPECT_EQ(ZoneOf("https://ebank.tinglanbank.example/index"), URLZONE_INTERNET);
    EXPECT_EQ(UserDword("ZoneMap\\Domains\\tinglanbank.example\\ebank", "https"), std::nullopt);
}

TEST_F(UrlmonZonesTest, MappingRulesOfTheInterfaceHold) {
    const auto manager = zones_->CreateSecurityManager();
    // The trusted zone takes only secure sites while it requires server verification.
    ZoneAttributes trusted = EmptyRecord();
    ASSERT_EQ(zones_->CreateZoneManager()->GetZoneAttributes(URLZONE_TRUSTED, trusted), 0);
    ASSERT_TRUE(trusted.flags & ZAFLAGS_REQUIRE_VERIFICATION);
    // Refused because the trusted zone's Flags carry ZAFLAGS_REQUIRE_VERIFICATION and the scheme
    // is not https.
    EXPECT_EQ(manager->SetZoneMapping(URLZONE_TRUSTED, "http://bank.example", SZM_CREATE),
              E_ACCESSDENIED);
    ASSERT_EQ(manager->SetZoneMapping(URLZONE_TRUSTED, "https://bank.example", SZM_CREATE), 0);
    // A site already mapped to one zone is not moved to another; the existing mapping stays.
    EXPECT_EQ(manager->SetZoneMapping(URLZONE_UNTRUSTED, "https://bank.example", SZM_CREATE),
              win::HRESULT_FROM_WIN32(win::ERROR_FILE_EXISTS));
    EXPECT_EQ(manager->SetZoneMapping(URLZONE_UNTRUSTED, "https://other.example", SZM_DELETE),
              win::HRESULT_FROM_WIN32(win::ERROR_FILE_NOT_FOUND));
    // The first three patterns leave an empty host; in the last, "@" is not a host character.
    for (const char* pattern : {"", "https://", "*.", "https://user@bank.example"})
        EXPECT_EQ(manager->SetZoneMapping(URLZONE_UNTRUSTED, pattern, SZM_CREATE), E_INVALIDARG)
            << pattern;

    win::DWORD zone = 0;
    // A text with no colon has no scheme. The call fails and sets the zone to URLZONE_INVALID,
    // although it started at 0.
    EXPECT_EQ(manager->MapUrlToZone("no scheme here", zone, 0), E_INVALIDARG);
    EXPECT_EQ(zone, URLZONE_INVALID);
}

}  // namespace
}  // namespace platform
