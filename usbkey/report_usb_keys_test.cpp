#include "usbkey/report_usb_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <variant>

#include "config/check_config.h"
#include "usbkey/testlibs/key_library_fixture.h"

namespace usbkey {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

// Records page calls as "function arg arg ...".
class RecordingSink : public KeyReportSink {
public:
    void ClearState(int category, int item) override {
        calls.push_back("clearState " + std::to_string(category) + " " + std::to_string(item));
    }
    // Numbers go through the text form, so every setState call is recorded the same way and
    // expectations compare strings only.
    void SetState(int category, int item, std::int32_t value) override {
        SetStateText(category, item, std::to_string(value));
    }
    void SetStateText(int category, int item, std::string_view text) override {
        calls.push_back("setState " + std::to_string(category) + " " + std::to_string(item) + " " +
                        std::string(text));
    }

    std::vector<std::string> calls;
};

struct ItemSpec {
    std::string className;
    std::int32_t status = 0;
};

class ReportUsbKeysTest : public usbkey_test::KeyLibraryFixture {
protected:
    // The page calls of one report, without the clearing that always comes first.
    std::vector<std::string> Report(const std::vector<ItemSpec>& items,
                                    const std::string& variant = "full") {
        config::CheckConfig config;
        for (const ItemSpec& spec : items) {
            config::ComponentItem item;
            item.className = spec.className;
            item.status = spec.status;
            config.items.push_back(item);
        }
        RecordingSink host;
        // libraries_ belongs to the fixture, so a library loaded by one Report stays in use for
        // the next within a test.
        ReportUsbKeys(*libraries_, Files(), ProgramPath(variant), config, host);
        const std::vector<std::string> clearing = Clearing();
        EXPECT_TRUE(host.calls.size() >= clearing.size() &&
                    std::equal(clearing.begin(), clearing.end(), host.calls.begin()))
            << "the report does not start with the clearing";
        // std::min keeps the slice in range when fewer calls arrived than the clearing has; the
        // expectation above already reports that case.
        return {host.calls.begin() + std::min(clearing.size(), host.calls.size()),
                host.calls.end()};
    }

    // 4 categories times 6 items gives 24 calls, in the same category-then-item order as the
    // report.
    static std::vector<std::string> Clearing() {
        std::vector<std::string> calls;
        for (int category = 800; category <= 803; ++category) {
            for (int item = 2; item <= 7; ++item)
                calls.push_back("clearState " + std::to_string(category) + " " +
                                std::to_string(item));
        }
        return calls;
    }
};

// The tests combine this flag with other status bits to check that the report masks it.
constexpr std::int32_t kKeyAbsent = config::kStatusUsbKeyAbsent;

TEST_F(ReportUsbKeysTest, ReportsEveryBrandIntoItsCategory) {
    WriteSettings(
        {{"haitai",
          {{"version", "HT 2.0"},
           {"initPin", 0},
           {"keys",
            {{{"serial", "HT1"}, {"certificates", {"Alice", "Alice Sign"}}, {"pinRetry", 6}}}}}},
         {"jianshi",
          {{"version", "JS 5"},
           {"keys",
            {{{"serial", "JS1"},
              {"certificates", {"Bob"}},
              {"pinRetry", 3},
              {"keyFile", 1},
              {"defaultPin", 0}}}}}},
         {"feitian",
          {{"version", "FT 1"},
           {"keys", {{{"serial", "FT1"}, {"pinRetry", 2}, {"changePin", true}}}}}}});
    // Haitai's first key names two certificates, so 800 6 is 2 and 800 7 is 0; item 8 carries each
    // version string as given.
    const std::vector<std::string> expected = {
        "setState 800 2 HT1", "setState 800 3 0", "setState 800 4 0", "setState 800 5 1",
        "setState 800 6 2", "setState 800 7 0", "setState 800 8 HT 2.0", "setState 801 2 JS1",
        "setState 801 3 0", "setState 801 4 0", "setState 801 5 0", "setState 801 6 1",
        "setState 801 7 0", "setState 801 8 JS 5",
        // GetCertCount failed, yet the key shows one certificate and "registered".
        "setState 802 2 FT1", "setState 802 3 0", "setState 802 4 0", "setState 802 5 1",
        "setState 802 6 1", "setState 802 7 0", "setState 802 8 FT 1"};
    // Status 2 is neither installable nor absent, since the Feitian items 2 to 7 are still
    // expected.
    EXPECT_THAT(Report({{"CHaitaiUSBKey"}, {"CJianshiUSBKey"}, {"CFeitianUSBKey", 2}}),
                ElementsAreArray(expected));
}

struct EdgeCase {
    const char* name;
    json settings;
    std::vector<ItemSpec> items;
    std::vector<std::string> expected;  // after the clearing
};

TEST_F(ReportUsbKeysTest, EdgeCases) {
    const json oneHaitaiKey = {{"version", "2.0"},
                               {"keys", {{{"serial", "HT1"}, {"pinRetry", 5}}}}};
    // In the first case the mask reduces 5 | kKeyAbsent to 5, so both items are skipped before
    // Load and not even item 8 appears. With two Haitai keys, item 2 takes the first serial and
    // item 6 counts only the first key's one certificate, while the second key's 0 retries makes
    // item 4 become 1. A Jianshi key without pinRetry writes no item 4.
    const EdgeCase cases[] = {
        {"an installable item is skipped, driver version included",
         {{"haitai", oneHaitaiKey}},
         {{"CHaitaiUSBKey", 5}, {"CHaitaiUSBKey", 5 | kKeyAbsent}},
         {}},
        {"no key plugged in: only the driver version",
         {{"jianshi", {{"version", "5.1"}, {"keyCount", 0}}}},
         {{"CJianshiUSBKey"}},
         {"setState 801 8 5.1"}},
        {"key absent although the library reports one: only the driver version",
         {{"haitai", oneHaitaiKey}},
         {{"CHaitaiUSBKey", 4 | kKeyAbsent}},
         {"setState 800 8 2.0"}},
        {"two Haitai keys, the second without attempts left",
         {{"haitai",
           {{"keys",
             {{{"serial", "HT1"}, {"pinRetry", 5}, {"certificates", {"A"}}},
              {{"serial", "HT2"}, {"pinRetry", 0}, {"certificates", {"B", "C"}}}}}}}},
         {{"CHaitaiUSBKey"}},
         {"setState 800 2 HT1", "setState 800 3 0", "setState 800 4 1", "setState 800 5 0",
          "setState 800 6 1", "setState 800 7 0"}},
        {"a Jianshi key file of 0 is incomplete",
         {{"jianshi", {{"keys", {{{"serial", "JS1"}, {"keyFile", 0}}}}}}},
         {{"CJianshiUSBKey"}},
         {"setState 801 2 JS1", "setState 801 3 1", "setState 801 5 0", "setState 801 6 0",
          "setState 801 7 1"}},
        {"two Feitian serials separated by a semicolon",
         {{"feitian",
           {{"keyCount", 2},
            {"snBuffer", "FT1;FT2"},
            {"keys",
             {{{"serial", "FT1"}, {"pinRetry", 3}}, {{"serial", "FT2"}, {"pinRetry", 0}}}}}}},
         {{"CFeitianUSBKey"}},
         {"setState 802 2 FT1", "setState 802 3 0", "setState 802 4 1", "setState 802 5 0",
          "setState 802 6 1", "setState 802 7 0"}},
        {"classes outside the table are skipped",
         {{"haitai", oneHaitaiKey}},
         {{"CUSBKey"}, {""}, {"chaitaiusbkey"}, {"CHaitaiUSBKey "}},
         {}},
        {"two items of one class report twice",
         {{"haitai", {{"version", "2.0"}}}},
         {{"CHaitaiUSBKey"}, {"CHaitaiUSBKey", 1 | kKeyAbsent}},
         {"setState 800 8 2.0", "setState 800 8 2.0"}},
        {"no serial read: the default-PIN answer alone is not shown",
         {{"haitai", {{"keyCount", 1}, {"fail", {"GetKeySN"}}, {"initPin", 0}}}},
         {{"CHaitaiUSBKey"}},
         {}},
    };
    for (const EdgeCase& edge : cases) {
        WriteSettings(edge.settings);
        EXPECT_THAT(Report(edge.items), ElementsAreArray(edge.expected)) << edge.name;
    }
}

// With "none" the program sits in the sandbox root without libraries, so each Load returns the
// empty library.
TEST_F(ReportUsbKeysTest, WithoutTheLibrariesOnlyTheClearingReachesThePage) {
    WriteSettings({{"haitai", {{"version", "2.0"}}}});
    EXPECT_THAT(Report({{"CHaitaiUSBKey"}, {"CJianshiUSBKey"}, {"CFeitianUSBKey"}}, "none"),
                ElementsAreArray(std::vector<std::string>{}));
}

TEST_F(ReportUsbKeysTest, WithoutKeyEntryPointsTheDriverVersionIsStillShown) {
    WriteSettings({{"feitian", {{"version", "1.0"}, {"keys", {{{"serial", "FT1"}}}}}}});
    EXPECT_THAT(Report({{"CFeitianUSBKey"}}, "version-only"),
                ElementsAreArray(std::vector<std::string>{"setState 802 8 1.0"}));
}

// The libraries are loaded once and kept for the rest of the run: refreshes reuse them, and they
// stay loaded once the run's library set has gone. A library that is missing at one refresh is
// looked for again at the next.
TEST_F(ReportUsbKeysTest, LibrariesStayLoadedForTheRestOfTheRun) {
    WriteSettings({{"haitai", {{"version", "2.0"}}}, {"feitian", {{"version", "1.0"}}}});
    // The second refresh runs over the libraries the first one loaded.
    for (int refresh = 0; refresh < 2; ++refresh) {
        EXPECT_THAT(Report({{"CHaitaiUSBKey"}, {"CFeitianUSBKey"}}),
                    ElementsAre("setState 800 8 2.0", "setState 802 8 1.0"));
    }
    libraries_ = std::make_unique<KeyLibraries>();
    EXPECT_THAT(LoggedCalls(), Not(Contains("unloaded")));
    // Two refreshes times two brands make 4 version calls, each of them handed an all-zero buffer.
    EXPECT_EQ(std::ranges::count(LoggedCalls(), "GetSoftwareVersion zeroed"), 4);

    // The failed Load stores nothing, so the library copied in next can still be found.
    EXPECT_THAT(Report({{"CJianshiUSBKey"}}, "none"), IsEmpty());
    // The driver is installed: its library appears beside the program.
    std::filesystem::copy_file(
        std::filesystem::path(NESTORA_USBKEY_TESTLIBS_DIR) / "full" / "SVDLL_Jansh.dll",
        sandbox_.Root() / "SVDLL_Jansh.dll");
    WriteSettings({{"jianshi", {{"version", "5.1"}}}});
    // The same library set tries the path again and now loads the copied Jianshi library.
    EXPECT_THAT(Report({{"CJianshiUSBKey"}}, "none"), ElementsAre("setState 801 8 5.1"));
}

}  // namespace
}  // namespace usbkey
