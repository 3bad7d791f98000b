/*
 * Exercises the registry-backed zones through a TempSandbox whose context already carries a
 * registry with seeded zone keys and a zones object. The tests cover reading and writing zone
 * attributes, copying template policies, mapping URLs to zones and storing mappings. Results are
 * checked through the managers and also by reading raw values from the keys under Internet
 * Settings, so the stored layout is pinned down. Each TEST_F gets a fresh sandbox from the
 * fixture, and the mapping table builds one per row so mappings cannot carry from row to row.
 */
#include "platform/linux/sandbox/zones_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/context.h"
#include "platform/registry.h"
#include "platform/zones.h"
#include "tests/support/temp_sandbox.h"

namespace platform {
namespace {

constexpr std::string_view kInternetSettings =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Reads a REG_DWORD from the current-user hive directly, bypassing the managers. A failed open or
// query, or a value of another type, gives nullopt.
std::optional<win::DWORD> ReadUserDword(Registry& registry, const std::string& subKey,
                                        std::string_view name) {
    RegKey key;
    if (registry.OpenKey(RegKey::Root(Hive::CurrentUser), subKey, KEY_READ, key) != 0)
        return std::nullopt;
    std::uint8_t data[4];
    win::DWORD size = sizeof data;
    win::DWORD type = 0;
    if (registry.QueryValue(key, name, &type, data, &size) != 0 || type != REG_DWORD)
        return std::nullopt;
    // The bytes are assembled little-endian, so 03 00 00 00 becomes 3. data[3] is widened before
    // the 24-bit shift because uint8_t promotes to int, and a top byte of 0x80 or more would
    // overflow a signed shift.
    return data[0] | data[1] << 8 | data[2] << 16 | static_cast<win::DWORD>(data[3]) << 24;
}

// Zone 3 gives ...\Zones\3, the key that holds URLZONE_INTERNET's attributes in these tests.
std::string ZoneKey(int zone) {
    return std::string(kInternetSettings) + "\\Zones\\" + std::to_string(zone);
}

class ZonesTest : public ::testing::Test {
protected:
    Context& context() { return sandbox_.Context(); }
    Registry& registry() { return *context().registry; }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A null result
    // is dereferenced by the caller, which stops the test there.
    std::unique_ptr<ZoneManager> ZoneManagerObject() {
        auto manager = context().zones->CreateZoneManager();
        EXPECT_NE(manager, nullptr);
        return manager;
    }
    std::unique_ptr<SecurityManager> SecurityManagerObject() {
        auto manager = context().zones->CreateSecurityManager();
        EXPECT_NE(manager, nullptr);
        return manager;
    }
    // cbSize is set to the full size so GetZoneAttributes accepts the record. flags starts
    // non-zero, and a successful read overwrites it with the stored value.
    static ZoneAttributes EmptyRecord() {
        ZoneAttributes attributes;
        attributes.cbSize = kZoneAttributesSize;
        attributes.flags = ZAFLAGS_NO_CACHE;
        return attributes;
    }
    // Takes a new security manager for each call, since a manager holds nothing but the context.
    win::DWORD ZoneOf(std::string_view url) {
        win::DWORD zone = 0;
        EXPECT_EQ(SecurityManagerObject()->MapUrlToZone(url, zone, 0), win::S_OK) << url;
        return zone;
    }

    nestora_test::TempSandbox sandbox_;
};

TEST_F(ZonesTest, ReadsTheSeededZonesAndRefusesShortRecordsAndUnknownZones) {
    auto manager = ZoneManagerObject();
    ZoneAttributes internet = EmptyRecord();
    ASSERT_EQ(manager->GetZoneAttributes(URLZONE_INTERNET, internet), win::S_OK);
    // These levels come from the sandbox's seeded keys; a missing value would read as 0.
    EXPECT_EQ(internet.templateCurrentLevel, URLTEMPLATE_MEDHIGH);
    EXPECT_EQ(internet.templateRecommended, URLTEMPLATE_MEDHIGH);
    EXPECT_EQ(internet.displayName, "Internet");

    ZoneAttributes trusted = EmptyRecord();
    ASSERT_EQ(manager->GetZoneAttributes(URLZONE_TRUSTED, trusted), win::S_OK);
    // The trusted zone is seeded with REQUIRE_VERIFICATION, and the verification test below relies
    // on that.
    EXPECT_TRUE(trusted.flags & ZAFLAGS_REQUIRE_VERIFICATION);

    ZoneAttributes shortRecord = EmptyRecord();
    // A record one byte short is enough to be refused.
    shortRecord.cbSize = kZoneAttributesSize - 1;
    EXPECT_EQ(manager->GetZoneAttributes(URLZONE_INTERNET, shortRecord), E_INVALIDARG);
    ZoneAttributes unknown = EmptyRecord();
    // Zone 9 has no key, so the open fails and the read is refused.
    EXPECT_EQ(manager->GetZoneAttributes(9, unknown), E_INVALIDARG);
}

TEST_F(ZonesTest, StoresAttributesWhereTheBrowserReadsThemAndCutsLongTexts) {
    auto manager = ZoneManagerObject();
    ZoneAttributes attributes = EmptyRecord();
    ASSERT_EQ(manager->GetZoneAttributes(URLZONE_INTERNET, attributes), win::S_OK);
    attributes.templateCurrentLevel = URLTEMPLATE_HIGH;
    attributes.flags &= ~ZAFLAGS_NO_CACHE;
    // 300 characters is more than kZoneDescriptionChars. The read-back below shows the stored text
    // cut to kZoneDescriptionChars - 1 characters.
    attributes.description = std::string(300, 'd');
    ASSERT_EQ(manager->SetZoneAttributes(URLZONE_INTERNET, attributes), win::S_OK);

    EXPECT_EQ(ReadUserDword(registry(), ZoneKey(3), "CurrentLevel"), URLTEMPLATE_HIGH);
    // Fields the test left alone are written back as they were read, so RecommendedLevel keeps its
    // seeded level.
    EXPECT_EQ(ReadUserDword(registry(), ZoneKey(3), "RecommendedLevel"), URLTEMPLATE_MEDHIGH);
    ZoneAttributes read = EmptyRecord();
    ASSERT_EQ(manager->GetZoneAttributes(URLZONE_INTERNET, read), win::S_OK);
    EXPECT_EQ(read.templateCurrentLevel, URLTEMPLATE_HIGH);
    EXPECT_EQ(read.description, std::string(kZoneDescriptionChars - 1, 'd'));
}

TEST_F(ZonesTest, WritingAProtectedZoneIsDenied) {
    RegKey user = RegKey::Root(Hive::CurrentUser);
    // The key is write-protected before the manager is created. Both the attribute write and the
    // policy copy must then report E_ACCESSDENIED.
    ASSERT_EQ(registry().SetWriteProtected(user, ZoneKey(3), true), 0);
    auto manager = ZoneManagerObject();
    ZoneAttributes attributes = EmptyRecord();
    ASSERT_EQ(manager->GetZoneAttributes(URLZONE_INTERNET, attributes), win::S_OK);
    EXPECT_EQ(manager->SetZoneAttributes(URLZONE_INTERNET, attributes), E_ACCESSDENIED);
    EXPECT_EQ(manager->CopyTemplatePoliciesToZone(URLTEMPLATE_HIGH, URLZONE_INTERNET, 0),
              E_ACCESSDENIED);
}

TEST_F(ZonesTest, CopiesATemplatesPoliciesIntoTheZone) {
    auto manager = ZoneManagerObject();
    ASSERT_EQ(manager->CopyTemplatePoliciesToZone(URLTEMPLATE_HIGH, URLZONE_INTERNET, 0),
              win::S_OK);
    EXPECT_EQ(ReadUserDword(registry(), ZoneKey(3), "1400"), 3u);  // scripting disallowed
    // Copying MEDHIGH after HIGH shows the policy is overwritten rather than merged: the same
    // value goes from 3 back to 0.
    ASSERT_EQ(manager->CopyTemplatePoliciesToZone(URLTEMPLATE_MEDHIGH, URLZONE_INTERNET, 0),
              win::S_OK);
    EXPECT_EQ(ReadUserDword(registry(), ZoneKey(3), "1400"), 0u);
    // CUSTOM is refused as a source level, and zone 9 is refused because it has no key.
    EXPECT_EQ(manager->CopyTemplatePoliciesToZone(URLTEMPLATE_CUSTOM, URLZONE_INTERNET, 0),
              E_INVALIDARG);
    EXPECT_EQ(manager->CopyTemplatePoliciesToZone(URLTEMPLATE_HIGH, 9, 0), E_INVALIDARG);
}

TEST_F(ZonesTest, AddressesWithoutMappingFallInZonesByTheirForm) {
    const struct {
        const char* url;
        win::DWORD zone;
    } cases[] = {
        {"http://www.example.com/index.html", URLZONE_INTERNET},
        {"https://192.0.2.1:8443/", URLZONE_INTERNET},
        {"http://intranet/home", URLZONE_INTRANET},
        {"file:///C:/Windows/win.ini", URLZONE_LOCAL_MACHINE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoneOf(c.url), c.zone) << c.url;
    win::DWORD zone = 0;
    // Text without a scheme does not parse as a site, so the call fails and leaves the zone at
    // URLZONE_INVALID.
    EXPECT_EQ(SecurityManagerObject()->MapUrlToZone("www.example.com", zone, 0), E_INVALIDARG);
    EXPECT_EQ(zone, URLZONE_INVALID);
}

TEST_F(ZonesTest, MappedSitesCoverTheirSchemesHostsAndSubdomains) {
    // Each row maps one pattern and then checks one URL; 2 is trusted, 4 untrusted and 3 is
    // Internet, the fallback when nothing matches. The rows show that host case is ignored and
    // that a scheme in the pattern must match. A bare *. pattern covers the domain itself, but one
    // with a scheme covers only subdomains. A * in an address's last octet covers the range, and a
    // pattern's port or path does not narrow the match.
    const struct {
        const char* pattern;
        win::DWORD zone;
        const char* url;
        win::DWORD expected;
    } cases[] = {
        {"https://www.example.com", URLZONE_TRUSTED, "https://WWW.Example.com/login", 2},
        {"https://www.example.com", URLZONE_TRUSTED, "http://www.example.com/", 3},
        {"https://www.example.com", URLZONE_TRUSTED, "https://mail.example.com/", 3},
        {"*.bank.com.cn", URLZONE_UNTRUSTED, "http://a.b.bank.com.cn/", 4},
        {"*.bank.com.cn", URLZONE_UNTRUSTED, "ftp://bank.com.cn/", 4},
        {"*.bank.com.cn", URLZONE_UNTRUSTED, "http://bank.com.cn.example.net/", 3},
        {"https://*.pay.example.org/", URLZONE_TRUSTED, "https://x.pay.example.org/", 2},
        {"https://*.pay.example.org/", URLZONE_TRUSTED, "https://pay.example.org/", 3},
        {"http://192.0.2.7", URLZONE_UNTRUSTED, "http://192.0.2.7/x", 4},
        {"http://192.0.2.7", URLZONE_UNTRUSTED, "http://192.0.2.8/", 3},
        {"http://198.51.100.*", URLZONE_UNTRUSTED, "http://198.51.100.20/", 4},
        {"https://127.0.0.1:8443/cfg", URLZONE_TRUSTED, "https://127.0.0.1:9443/", 2},
        {"https://www.example.com/path?q", URLZONE_TRUSTED, "https://www.example.com/", 2},
    };
    for (const auto& c : cases) {
        // A fresh sandbox per row means a mapping from an earlier row cannot decide a later row's
        // URL.
        nestora_test::TempSandbox sandbox;
        auto manager = sandbox.Context().zones->CreateSecurityManager();
        ASSERT_EQ(manager->SetZoneMapping(c.zone, c.pattern, SZM_CREATE), win::S_OK) << c.pattern;
        win::DWORD zone = 0;
        ASSERT_EQ(manager->MapUrlToZone(c.url, zone, 0), win::S_OK) << c.url;
        EXPECT_EQ(zone, c.expected) << c.pattern << " -> " << c.url;
    }
}

TEST_F(ZonesTest, MappingsAreKeptInTheBrowsersZoneMap) {
    auto manager = SecurityManagerObject();
    // The name is stored split: tinglan.com.cn is the key and ebank its subkey, with the scheme as
    // a DWORD value holding the zone number.
    ASSERT_EQ(manager->SetZoneMapping(URLZONE_TRUSTED, "https://ebank.tinglan.com.cn", SZM_CREATE),
              win::S_OK);
    ASSERT_EQ(manager->SetZoneMapping(URLZONE_UNTRUSTED, "http://192.0.2.9", SZM_CREATE),
              win::S_OK);
    const std::string map = std::string(kInternetSettings) + "\\ZoneMap";
    EXPECT_EQ(ReadUserDword(registry(), map + "\\Domains\\tinglan.com.cn\\ebank", "https"), 2u);
    // An address mapping goes under Ranges in a numbered key; the first one is Range1.
    EXPECT_EQ(ReadUserDword(registry(), map + "\\Ranges\\Range1", "http"), 4u);

    ASSERT_EQ(manager->SetZoneMapping(URLZONE_TRUSTED, "https://ebank.tinglan.com.cn", SZM_DELETE),
              win::S_OK);
    RegKey key;
    EXPECT_EQ(registry().OpenKey(RegKey::Root(Hive::CurrentUser),
                                 map + "\\Domains\\tinglan.com.cn\\ebank", KEY_READ, key),
              win::ERROR_FILE_NOT_FOUND);
    // Once the key is deleted, the URL falls back to Internet by its form.
    EXPECT_EQ(ZoneOf("https://ebank.tinglan.com.cn/"), URLZONE_INTERNET);
}

TEST_F(ZonesTest, AZoneRequiringVerificationTakesOnlySecureSites) {
    auto manager = SecurityManagerObject();
    // The seeded trusted zone requires verification, so both an http pattern and a pattern without
    // a scheme are refused.
    EXPECT_EQ(manager->SetZoneMapping(URLZONE_TRUSTED, "http://www.example.com", SZM_CREATE),
              E_ACCESSDENIED);
    EXPECT_EQ(manager->SetZoneMapping(URLZONE_TRUSTED, "www.example.com", SZM_CREATE),
              E_ACCESSDENIED);
    EXPECT_EQ(ZoneOf("http://www.example.com/"), URLZONE_INTERNET);

    auto zones = ZoneManagerObject();
    ZoneAttributes trusted = EmptyRecord();
    ASSERT_EQ(zones->GetZoneAttributes(URLZONE_TRUSTED, trusted), win::S_OK);
    // Clearing the flag through SetZoneAttributes lets the same http mapping through. This shows
    // the mapping check reads the zone's stored flags.
    trusted.flags &= ~ZAFLAGS_REQUIRE_VERIFICATION;
    ASSERT_EQ(zones->SetZoneAttributes(URLZONE_TRUSTED, trusted), win::S_OK);
    EXPECT_EQ(manager->SetZoneMapping(URLZONE_TRUSTED, "http://www.example.com", SZM_CREATE),
              win::S_OK);
    EXPECT_EQ(ZoneOf("http://www.example.com/"), URLZONE_TRUSTED);
}

TEST_F(ZonesTest, RefusesBadPatternsAndSitesOfAnotherZone) {
    auto manager = SecurityManagerObject();
    // These cover an empty pattern, a missing host, a port that is not a number, user info, a
    // wildcard that is not leading, a wildcard alone and a wildcard before an address.
    for (const char* pattern : {"", "https://", "https://:8443", "https://www.example.com:port",
                                "https://user@www.example.com", "https://a.*.example.com",
                                "https://*", "https://*.192.0.2.1"}) {
        EXPECT_EQ(manager->SetZoneMapping(URLZONE_UNTRUSTED, pattern, SZM_CREATE), E_INVALIDARG)
            << pattern;
    }
    // Zone 7 is refused as a mapping target.
    EXPECT_EQ(manager->SetZoneMapping(7, "https://www.example.com", SZM_CREATE), E_INVALIDARG);
    ASSERT_EQ(manager->SetZoneMapping(URLZONE_UNTRUSTED, "https://www.example.com", SZM_CREATE),
              win::S_OK);
    // A site already mapped to one zone cannot be created in another, while repeating SZM_CREATE
    // for the same zone succeeds.
    EXPECT_EQ(manager->SetZoneMapping(URLZONE_TRUSTED, "https://www.example.com", SZM_CREATE),
              win::HRESULT_FROM_WIN32(win::ERROR_FILE_EXISTS));
    EXPECT_EQ(manager->SetZoneMapping(URLZONE_UNTRUSTED, "https://www.example.com", SZM_CREATE),
              win::S_OK);
    EXPECT_EQ(ZoneOf("https://www.example.com/"), URLZONE_UNTRUSTED);
}

// A default Context has no registry. The factory still returns an object, but both managers come
// back null.
TEST(ZonesWithoutRegistry, CannotBeCreated) {
    Context context;
    auto zones = MakeRegistryZones(context);
    EXPECT_EQ(zones->CreateZoneManager(), nullptr);
    EXPECT_EQ(zones->CreateSecurityManager(), nullptr);
}

}  // namespace
}  // namespace platform
