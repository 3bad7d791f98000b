/*
 * Tests the profile command end to end through a temporary sandbox. Show must print the default
 * profile as JSON. Preset and set must change both the saved profile file and the registry mirror.
 * Each malformed invocation must exit with 2 and leave the saved profile at its default.
 * SavedProfile reads the sandbox's profile.json back so it can be compared.
 */
#include <gtest/gtest.h>

#include "platform/context.h"
#include "platform/linux/sandbox/profile_fields.h"
#include "platform/linux/sandbox/profile_file.h"
#include "platform/linux/sandbox/profile_presets.h"
#include "platform/windows_profile.h"
#include "tests/support/temp_sandbox.h"

namespace {

// A failed load is recorded as a test failure, but the profile is still returned as loaded, so the
// caller's comparison runs too.
platform::WindowsProfile SavedProfile(const nestora_test::TempSandbox& sandbox) {
    platform::WindowsProfile profile;
    EXPECT_TRUE(platform::LoadProfileFile(sandbox.Root() / "profile.json", profile));
    return profile;
}

TEST(ProfileCommand, ShowPrintsTheProfileAsJson) {
    nestora_test::TempSandbox sandbox;
    std::string output;
    ASSERT_EQ(sandbox.RunNestoraWin({"profile", "show"}, &output), 0) << output;
    platform::WindowsProfile shown;
    // Moves one field away from its starting value first, so the equality check below depends on
    // what the JSON supplied rather than on the initial object.
    shown.majorVersion = 0;
    ASSERT_TRUE(platform::ProfileFromJson(output, shown)) << output;
    EXPECT_EQ(shown, platform::WindowsProfile());
}

TEST(ProfileCommand, PresetAndSetChangeTheSavedProfile) {
    nestora_test::TempSandbox sandbox;
    std::string output;
    ASSERT_EQ(sandbox.RunNestoraWin({"profile", "preset", "xp-sp3-32"}, &output), 0) << output;
    EXPECT_EQ(SavedProfile(sandbox), *platform::FindProfilePreset("xp-sp3-32"));

    ASSERT_EQ(sandbox.RunNestoraWin({"profile", "set", "csdVersion=Service Pack 2",
                                     "servicePackMajor=2", "suiteMask=0x200"},
                                    &output),
              0)
        << output;
    const platform::WindowsProfile changed = SavedProfile(sandbox);
    EXPECT_EQ(changed.csdVersion, "Service Pack 2");
    EXPECT_EQ(changed.servicePackMajor, 2);
    EXPECT_EQ(changed.suiteMask, 0x200);
    // buildNumber was not named, so it keeps the preset's value: set changes only the fields it is
    // given.
    EXPECT_EQ(changed.buildNumber, 2600u);

    // The registry mirror followed: the program reads ProductName from it.
    sandbox.Reopen();
    std::string query;
    ASSERT_EQ(sandbox.RunNestoraWin(
                  {"reg", "query", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "/v",
                   "CSDVersion"},
                  &query),
              0)
        << query;
    EXPECT_NE(query.find("Service Pack 2"), std::string::npos) << query;
}

TEST(ProfileCommand, BadInputChangesNothing) {
    nestora_test::TempSandbox sandbox;
    // Covers a bad field after one that parses, an unknown field, a missing '=', no assignments,
    // an unknown or missing preset name and an unknown verb.
    const std::vector<std::vector<std::string>> bad = {
        {"profile", "set", "majorVersion=5", "productType=999"},
        {"profile", "set", "noSuchField=1"},
        {"profile", "set", "majorVersion"},
        {"profile", "set"},
        {"profile", "preset", "windows-95"},
        {"profile", "preset"},
        {"profile", "frobnicate"},
    };
    for (const auto& args : bad) {
        std::string output;
        EXPECT_EQ(sandbox.RunNestoraWin(args, &output), 2) << args.back() << ": " << output;
        // The default profile must still be saved after every attempt, including the first case,
        // where one assignment comes before the bad one.
        EXPECT_EQ(SavedProfile(sandbox), platform::WindowsProfile()) << args.back();
    }
}

}  // namespace
