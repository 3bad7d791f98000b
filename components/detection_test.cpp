/*
 * Checks component detection through a sandboxed context: the fixture puts a control file and its
 * class registration in the sandbox, and `Detect` runs `DetectComponents` on a one-item list with
 * a counting USB lister. The table cases cover the states that come from rules, file requirements
 * and what the item offers for installing. The remaining tests cover the add-on and USB-key flag
 * bits, the order in which rules are evaluated, and, called directly, `ParseUsbKeyList`,
 * `IsControlRegistered` and `IsAddonDisabled`.
 */
#include "components/detection.h"

#include <gtest/gtest.h>

#include "components/file_checks.h"
#include "components/test_files.h"
#include "tests/support/temp_sandbox.h"

namespace components {
namespace {

using config::ComponentFile;
using config::ComponentItem;
using config::DetectRule;
using namespace components::testing;

constexpr const char* kClsid = "{3A2C8BC3-5B68-4AE5-81D6-6DC378708F3E}";
constexpr const char* kControlPath = "C:\\Windows\\System32\\Bank\\Control.dll";
// Matches the second entry of `attached_`, so a "usbkey" rule naming it finds the key present.
constexpr std::uint32_t kKey = 0x096E0201;
constexpr std::int32_t kDisabled = config::kStatusAddOnDisabled;
constexpr std::int32_t kAbsent = config::kStatusUsbKeyAbsent;

class Detection : public ::testing::Test {
protected:
    Detection() {
        WriteSandboxFile(context(), kControlPath, ControlText(kClsid, {1, 5, 2, 9}));
        RegisterClass(context(), kClsid, kControlPath);
    }

    platform::Context& context() { return sandbox_.Context(); }

    std::int32_t Detect(ComponentItem item) {
        // All bits set: any bit detection does not recompute would show in the result, and the
        // expected values include no flag bits except the ones detection sets.
        item.status = 0x7FFFFFFF;  // nothing survives from an earlier pass
        std::vector<ComponentItem> items{item};
        // Counts the listings so that tests can tell whether a "usbkey" rule was evaluated at all.
        DetectComponents(items, context(), [this] {
            ++listings_;
            return attached_;
        });
        return items[0].status;
    }

    nestora_test::TempSandbox sandbox_;
    // An unrelated device plus the key; tests overwrite this to simulate other attachments.
    std::vector<std::uint32_t> attached_{0x11110001, kKey};
    int listings_ = 0;
};

ComponentItem Item(std::vector<DetectRule> rules, std::vector<ComponentFile> files = {},
                   bool withInstaller = false) {
    ComponentItem item;
    item.detects = std::move(rules);
    item.files = std::move(files);
    // Offering an installer turns a missing item into Installable and a failed file requirement
    // into Upgradable.
    if (withInstaller) {
        item.installers.push_back({"https://bank/setup.exe", "\"%1\" /S", "C:\\t\\setup.exe", ""});
    }
    return item;
}

// Every requirement points at the one control file; an empty version or md5 sets no requirement on
// that side, and a url makes the file downloadable.
ComponentFile File(std::string version, std::string md5 = {}, std::string url = {}) {
    ComponentFile file;
    file.localPath = kControlPath;
    file.version = std::move(version);
    file.md5 = std::move(md5);
    file.url = std::move(url);
    return file;
}

TEST_F(Detection, StatesFromRulesFilesAndWhatCanBeInstalled) {
    // The digest of the control as written, used to show that a match is case-insensitive and that
    // a mismatch with an installer gives Upgradable.
    const std::string md5 = FileMd5Hex(*context().files, kControlPath);
    std::string upperMd5 = md5;
    for (char& c : upperMd5)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const DetectRule registered{kClsid, "clsid"};
    const DetectRule unregistered{"{00000000-0000-0000-0000-000000000001}", "clsid"};
    // Notable cases: rule types are matched by exact spelling, so "CLSID" and "File" are ignored
    // and the item counts as installed. A path of 300 characters counts as missing. With
    // requirements 9 then 1 on the same file, the failed first one gives Outdated even though the
    // second is met.
    const struct {
        const char* name;
        ComponentItem item;
        std::int32_t status;
    } cases[] = {
        {"no rules, no files", Item({}), kStateInstalled},
        {"service only", Item({{"KeyService", "service"}}), kStateInstalled},
        {"missing control, installer", Item({unregistered}, {}, true), kStateInstallable},
        {"missing control, file url", Item({unregistered}, {File("", "", "https://b/c.dll")}),
         kStateInstallable},
        {"missing control, nothing", Item({unregistered}, {File("")}), kStateMissing},
        {"file 1.5.2.9 meets 1.5", Item({registered}, {File("1.5")}), kStateInstalled},
        {"file 1.5.2.9 meets 1.5.2.9", Item({registered}, {File("1.5.2.9")}), kStateInstalled},
        {"file 1.5.2.9 misses 1.5.3", Item({registered}, {File("1.5.3")}), kStateOutdated},
        {"file 1.5.2.9 misses 1.5.3, upgradable",
         Item({registered}, {File("1.5.3", "", "https://b/c.dll")}), kStateUpgradable},
        {"lower-case md5", Item({registered}, {File("", md5)}), kStateInstalled},
        {"upper-case md5", Item({registered}, {File("", upperMd5)}, true), kStateInstalled},
        {"other md5", Item({registered}, {File("", std::string(32, 'a'))}, true), kStateUpgradable},
        {"file rule present", Item({{"%SystemRoot%\\System32\\Bank\\Control.dll", "file"}}),
         kStateInstalled},
        {"file rule missing", Item({{"%SystemRoot%\\nothing.dll", "file"}}), kStateMissing},
        {"file rule too long", Item({{"C:\\" + std::string(300, 'a'), "file"}}), kStateMissing},
        {"reg rule missing", Item({{"HKLM,SOFTWARE\\Nobody,Version", "reg"}}), kStateMissing},
        {"CLSID spelled otherwise", Item({{"{00000000-0000-0000-0000-000000000001}", "CLSID"}}),
         kStateInstalled},
        {"File spelled otherwise", Item({{"C:\\nothing", "File"}}), kStateInstalled},
        {"missing file stops before version", Item({registered}, {File("9"), File("1")}),
         kStateOutdated},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Detect(c.item), c.status) << c.name;
    }
}

TEST_F(Detection, AddOnSwitchedOffIsFlaggedEvenWhenTheControlIsMissing) {
    DisableAddOn(context(), kClsid, 1);
    DisableAddOn(context(), "{00000000-0000-0000-0000-000000000001}", 1);
    // The disabled bit is OR'ed into the state word and does not replace the state, whether the
    // control is registered or not.
    EXPECT_EQ(Detect(Item({{kClsid, "clsid"}})), kDisabled | kStateInstalled);
    EXPECT_EQ(Detect(Item({{"{00000000-0000-0000-0000-000000000001}", "clsid"}})),
              kDisabled | kStateMissing);

    // Flags is overwritten with 3; only the exact value 1 counts as switched off.
    DisableAddOn(context(), kClsid, 3);
    EXPECT_EQ(Detect(Item({{kClsid, "clsid"}})), kStateInstalled) << "Flags other than 1";
}

// A "usbkey" rule never changes the state bits; it only adds `kAbsent` when none of its ids is
// attached.
TEST_F(Detection, UsbKeyRulesSetOnlyTheAbsentFlag) {
    const struct {
        const char* list;
        std::int32_t status;
    } cases[] = {
        {"0x096E0201, 7", 0}, {"7,158204417", 0},  // the key's id in decimal
        {" +0x096E0201", 0},  {"0x096E0202", kAbsent}, {"HaitaiKey", kAbsent},
        {"", kAbsent},        {"0,,x", kAbsent},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Detect(Item({{c.list, "usbkey"}})), c.status) << c.list;
    }
    // "0" parses to no ids at all, so even a device reported as 0 cannot be matched.
    attached_ = {0};
    EXPECT_EQ(Detect(Item({{"0", "usbkey"}})), kAbsent) << "a failed device matches nothing";
    attached_ = {0x8D0A0A01};
    EXPECT_EQ(Detect(Item({{"0x8D0A0A01", "usbkey"}})), 0) << "vendor id of 0x8000 and above";
}

// A failing presence rule ends evaluation: with the file rule first the USB lister is never called
// (0 listings). With the key rule first it runs once and its absent flag stays beside Installable.
TEST_F(Detection, RulesAfterAFailingPresenceRuleAreNotEvaluated) {
    EXPECT_EQ(Detect(Item({{"C:\\nothing", "file"}, {"0x5448A001", "usbkey"}}, {}, true)),
              kStateInstallable);
    EXPECT_EQ(listings_, 0);
    EXPECT_EQ(Detect(Item({{"0x5448A001", "usbkey"}, {"C:\\nothing", "file"}}, {}, true)),
              kAbsent | kStateInstallable);
    EXPECT_EQ(listings_, 1);
}

// Follows strtoul base 0: trailing text is ignored ("12abc" gives 12), a leading minus negates
// modulo 2^32 ("-0x7FFFFFFF" gives 0x80000001), overflow saturates to 0xFFFFFFFF. A sign must be
// single and followed directly by the number; parts that read as 0 are dropped.
TEST(ParseUsbKeyList, ReadsEachPartAsAnUnsigned32BitNumberInBaseZero) {
    const struct {
        const char* text;
        std::vector<std::uint32_t> ids;
    } cases[] = {
        {"0x5448A001,0x5448A002", {0x5448A001, 0x5448A002}},
        {"0x096E0305, 158204417", {0x096E0305, 158204417}},
        {"010", {8}},
        {"12abc, -1", {12, 0xFFFFFFFF}},
        {"0xFFFFFFFF", {0xFFFFFFFF}},
        {"0x80000001,0x96E0201", {0x80000001, 0x096E0201}},
        {"4294967295", {0xFFFFFFFF}},
        {"0x100000000, 99999999999", {0xFFFFFFFF, 0xFFFFFFFF}},
        {"-0x7FFFFFFF", {0x80000001}},
        {"- 5,-+5,+-5", {}},
        {"0x, 00, -0", {}},
        {"letters", {}},
        {",,", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseUsbKeyList(c.text), c.ids) << c.text;
    }
}

TEST(IsControlRegistered, NeedsATerminatedPathThatExists) {
    nestora_test::TempSandbox sandbox;
    platform::Context& context = sandbox.Context();
    WriteSandboxFile(context, kControlPath, "x");
    RegisterClass(context, "{A}", kControlPath);
    RegisterClass(context, "{B}", "C:\\Windows\\System32\\gone.dll");
    RegisterClass(context, "{C}", "%SystemRoot%\\System32\\Bank\\Control.dll");
    platform::RegKey key;
    context.registry->CreateKey(platform::RegKey::Root(platform::Hive::ClassesRoot),
                                "CLSID\\{D}\\InprocServer32", platform::KEY_ALL_ACCESS, key);
    const std::string unterminated = "C:\\Windows\\System32\\Bank\\Control.dll";
    const auto bytes = platform::RegSzBytes(unterminated);
    // The written length leaves out the last two bytes, so the stored value lacks its terminator;
    // `{D}` must then not count as registered.
    context.registry->SetValue(key, "", platform::REG_SZ, bytes.data(),
                               static_cast<win::DWORD>(bytes.size() - 2));

    EXPECT_TRUE(IsControlRegistered(context, "{A}"));
    EXPECT_FALSE(IsControlRegistered(context, "{B}"));
    // The path exists once expanded, but the check uses the value as stored.
    EXPECT_FALSE(IsControlRegistered(context, "{C}")) << "used as stored, not expanded";
    EXPECT_FALSE(IsControlRegistered(context, "{D}"));
    EXPECT_FALSE(IsControlRegistered(context, "{E}"));
}

TEST(IsAddonDisabled, ReenablingDeletesTheSettingsKey) {
    nestora_test::TempSandbox sandbox;
    platform::Context& context = sandbox.Context();
    DisableAddOn(context, kClsid, 1);
    EXPECT_TRUE(IsAddonDisabled(*context.registry, kClsid, false));
    // Asking without `reenable` changes nothing, so a second call gives the same answer.
    EXPECT_TRUE(IsAddonDisabled(*context.registry, kClsid, false));
    EXPECT_FALSE(IsAddonDisabled(*context.registry, kClsid, true));
    EXPECT_FALSE(IsAddonDisabled(*context.registry, kClsid, false));
    // Reenabling removed the whole settings key, not just the Flags value.
    platform::RegKey key;
    EXPECT_EQ(
        context.registry->OpenKey(
            platform::RegKey::Root(platform::Hive::CurrentUser),
            std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Settings\\") + kClsid,
            platform::KEY_READ, key),
        win::ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace components
