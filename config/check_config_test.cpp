/*
 * Exercises CheckConfig::LoadFromXml against small XML documents built in each test, then checks
 * the resulting model field by field. Each test makes a TempSandbox whose Context supplies the
 * files, environment and Windows version the loader consults. Table-driven tests loop over cases
 * and stream the input into every failure message, so a failing case names its own document.
 * Together they pin down refusal outcomes and messages, section merging, which attributes each
 * section type keeps, address joining, local and download paths, installer choice by Windows
 * version and unique download names.
 */
#include "config/check_config.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/download_path.h"
#include "platform/context.h"
#include "platform/files.h"
#include "tests/support/temp_sandbox.h"

namespace config {
namespace {

// Returns the record even when loading fails. A refused document then shows up as a failed
// expectation quoting the XML, and the caller's own checks still run against the empty record.
std::unique_ptr<CheckConfig> Load(nestora_test::TempSandbox& sandbox, const std::string& xml) {
    auto config = std::make_unique<CheckConfig>();
    EXPECT_TRUE(config->LoadFromXml(xml, sandbox.Context())) << xml;
    return config;
}

// Builds the path the loader is expected to give a downloaded file: the sandbox temp path, then
// the DownTmp folder and the bare name, joined with backslashes as the loader writes them. No
// separator is added after GetTempPath.
std::string DownTmp(nestora_test::TempSandbox& sandbox, const std::string& name) {
    return sandbox.Context().files->GetTempPath() + "DownTmp\\" + name;
}

TEST(LoadFromXml, RejectsDocumentsWithoutOneCheckitemsRootAndSaysWhy) {
    nestora_test::TempSandbox sandbox;
    using Outcome = LoadResult::Outcome;
    struct Case {
        std::string document;
        Outcome outcome;
        std::string problem;  // a fragment of the reader's problems ("" = none)
    };
    // Offsets count bytes from the document start. In the unended case <checkitems> is 12 bytes,
    // so <config ...> opens at 12, and the </checkitems> that wrongly closes it sits at 12 + 19 =
    // 31. In the two-roots case the first self-closed root is 22 bytes long, so its sibling starts
    // at 22. The last case shows that the root name is matched case-sensitively.
    const std::vector<Case> cases = {
        {"", Outcome::kNotWellFormed, ""},
        {"plain text", Outcome::kNotWellFormed, "<no_root_element/>"},
        {"<checkitems><config type='dns'></checkitems>", Outcome::kNotWellFormed,
         "<unended_start_tag tagname=\"config\" offset=\"12\" offset2=\"31\"/>"},
        {"<items base='x'><item name='a'/></items>", Outcome::kRootNotCheckitems, ""},
        {"<checkitems base='x'/><checkitems base='y'/>", Outcome::kNotWellFormed,
         "<root_has_sibling tagname=\"checkitems\" offset=\"22\"/>"},
        {"<CheckItems base='x'><item name='a'/></CheckItems>", Outcome::kRootNotCheckitems, ""},
    };
    for (const Case& c : cases) {
        CheckConfig config;
        const LoadResult result = config.LoadFromXml(c.document, sandbox.Context());
        // LoadResult converts to bool, and false means the document was refused.
        EXPECT_FALSE(result) << c.document;
        EXPECT_EQ(result.outcome, c.outcome) << c.document;
        if (c.problem.empty()) {
            EXPECT_EQ(result.problems, "") << c.document;
        } else {
            EXPECT_NE(result.problems.find(c.problem), std::string::npos)
                << c.document << "\nproblems: " << result.problems;
        }
        // Reason() is non-empty for every refusal, even when problems is empty, as it is for the
        // empty document.
        EXPECT_FALSE(result.Reason().empty()) << c.document;
        // A refusal leaves the record untouched: loaded stays false and no part of the model is
        // filled, down to the app version.
        EXPECT_FALSE(config.loaded.load()) << c.document;
        EXPECT_TRUE(config.base.empty() && config.sections.empty() && config.items.empty() &&
                    config.components.empty() && config.appInfo.version.empty())
            << c.document;
    }
}

TEST(LoadFromXml, DescribesARefusalWithTheReadersProblems) {
    nestora_test::TempSandbox sandbox;
    CheckConfig config;
    // Describe joins the outcome's sentence to the reader's problems after "; the reader found: ".
    // The lone </x> starts right after the 12-byte <checkitems>, hence offset 12.
    EXPECT_EQ(config.LoadFromXml("<checkitems></x></checkitems>", sandbox.Context()).Describe(),
              "the document is not well-formed XML; the reader found: "
              "<lone_end_tag tagname=\"x\" offset=\"12\"/>");
    // A wrong root produces no reader problems, so only the sentence is returned.
    EXPECT_EQ(config.LoadFromXml("<items/>", sandbox.Context()).Describe(),
              "the root element is not <checkitems>");
    // The same record is reused here. A bare root with no children is a successful load, and
    // Describe then returns an empty string.
    const LoadResult loaded = config.LoadFromXml("<checkitems/>", sandbox.Context());
    EXPECT_TRUE(loaded);
    EXPECT_EQ(loaded.outcome, LoadResult::Outcome::kLoaded);
    EXPECT_EQ(loaded.Describe(), "");
}

TEST(LoadFromXml, AcceptsDeclarationCommentsAndByteOrderMarkAroundTheRoot) {
    nestora_test::TempSandbox sandbox;
    // The byte order mark, an XML declaration naming another encoding, a comment and a trailing
    // newline are all accepted around the root. The declared encoding does not stop the load.
    auto config = Load(sandbox,
                       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"gbk\"?>\n<!-- demo -->\n"
                       "<checkitems base=\"https://bank/\"><item name=\"a\"/></checkitems>\n");
    EXPECT_TRUE(config->loaded.load());
    EXPECT_EQ(config->base, "https://bank/");
    ASSERT_EQ(config->items.size(), 1u);
    // A newly read item starts with status kStatusNotDetected.
    EXPECT_EQ(config->items[0].status, kStatusNotDetected);
}

TEST(LoadFromXml, MergesSectionsOfTheSameTypeInOrderOfFirstAppearance) {
    nestora_test::TempSandbox sandbox;
    // Sections of one type are merged into the first section of that type, and type matching is
    // case-sensitive, so dns and DNS stay apart. A section without a type attribute gets the empty
    // type, an empty section still appears, and an item between sections does not stop the merge.
    auto config = Load(sandbox, R"(<checkitems>
        <config type="dns"><entry ip="1.1.1.1">a</entry></config>
        <config type="host"><entry>h</entry></config>
        <config type="trust"></config>
        <config><entry>untyped</entry></config>
        <item name="between"/>
        <config type="dns"><entry ip="2.2.2.2">b</entry><entry ip="3.3.3.3">c</entry></config>
        <config type="DNS"><entry ip="4.4.4.4">d</entry></config>
    </checkitems>)");
    std::vector<std::string> types;
    for (const ConfigSection& section : config->sections) {
        types.push_back(section.type);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"dns", "host", "trust", "", "DNS"}));

    const ConfigSection* dns = config->FindSection("dns");
    ASSERT_NE(dns, nullptr);
    std::vector<std::string> texts;
    for (const ConfigEntry& entry : dns->entries) {
        // For dns entries the ip attribute is stored as value, which these text=value pairs show.
        texts.push_back(entry.text + "=" + entry.value);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"a=1.1.1.1", "b=2.2.2.2", "c=3.3.3.3"}));
    EXPECT_TRUE(config->FindSection("trust")->entries.empty());
    EXPECT_EQ(config->FindSection("")->entries.at(0).text, "untyped");
    EXPECT_EQ(config->FindSection("DNS")->entries.size(), 1u);
    // FindSection matches the whole type exactly and case-sensitively, so neither a case variant
    // nor a prefix is found.
    EXPECT_EQ(config->FindSection("Trust"), nullptr);
    EXPECT_EQ(config->FindSection("dn"), nullptr);

    // Another document extends the sections the record already holds.
    ASSERT_TRUE(config->LoadFromXml(
        R"(<checkitems><config type="new"/><config type="host"><entry>h2</entry></config>
           <config type="dns"><entry>e</entry></config></checkitems>)",
        sandbox.Context()));
    ASSERT_EQ(config->sections.size(), 6u);
    EXPECT_EQ(config->sections.back().type, "new");
    EXPECT_EQ(config->FindSection("host")->entries.at(1).text, "h2");
    EXPECT_EQ(config->FindSection("dns")->entries.size(), 4u);
}

TEST(LoadFromXml, StoresOnlyTheAttributesThatTheSectionTypeUses) {
    struct Case {
        std::string type;
        ConfigEntry expected;
    };
    // Every entry carries all five attributes. Registry keeps name, type, value and mask; dns
    // keeps name and stores ip as value. Any other type, including the case variant Registry and
    // the empty type, keeps only the element text. Each expected ConfigEntry lists text, name,
    // type, value, mask in that order.
    const std::vector<Case> cases = {
        {"registry", {"HKCU\\K", "N", "reg_dword", "V", "M"}},
        {"dns", {"HKCU\\K", "N", "", "IP", ""}},
        {"service", {"HKCU\\K", "", "", "", ""}},
        {"Registry", {"HKCU\\K", "", "", "", ""}},
        {"", {"HKCU\\K", "", "", "", ""}},
    };
    nestora_test::TempSandbox sandbox;
    for (const Case& c : cases) {
        // The type is spliced into the attribute, so the empty case writes type="" and
        // FindSection("") finds that section.
        auto config = Load(sandbox, "<checkitems><config type=\"" + c.type +
                                        "\"><entry name=\"N\" type=\"reg_dword\" value=\"V\" "
                                        "mask=\"M\" ip=\"IP\">HKCU\\K</entry></config>"
                                        "</checkitems>");
        const ConfigEntry& entry = config->FindSection(c.type)->entries.at(0);
        EXPECT_EQ(entry.text, c.expected.text) << c.type;
        EXPECT_EQ(entry.name, c.expected.name) << c.type;
        EXPECT_EQ(entry.type, c.expected.type) << c.type;
        EXPECT_EQ(entry.value, c.expected.value) << c.type;
        EXPECT_EQ(entry.mask, c.expected.mask) << c.type;
    }
}

TEST(LoadFromXml, KeepsTextAsWrittenWithReferencesDecoded) {
    nestora_test::TempSandbox sandbox;
    auto config = Load(sandbox,
                       "<checkitems><config type=\"registry\">"
                       "<entry name=\"a&amp;b\">\n  x &amp; y\t\n</entry>"
                       "<entry>&#27712;&#x5C9A;<![CDATA[<raw&amp;>]]></entry>"
                       "</config></checkitems>");
    const auto& entries = config->FindSection("registry")->entries;
    // Whitespace around the text is kept as written, and &amp; becomes & in element text and
    // attributes alike.
    EXPECT_EQ(entries.at(0).text, "\n  x & y\t\n");
    EXPECT_EQ(entries.at(0).name, "a&b");
    // Numeric character references, decimal or hexadecimal, are decoded into their UTF-8 bytes.
    // CDATA content is appended unchanged, so its &amp; stays literal.
    EXPECT_EQ(entries.at(1).text, "\xE6\xB1\x80\xE5\xB2\x9A<raw&amp;>");
}

TEST(LoadFromXml, ReadsItemAndComponentAttributesIntoSeparateLists) {
    nestora_test::TempSandbox sandbox;
    // Items and components share the ComponentItem shape but fill separate lists. Attributes the
    // loader does not know, such as extra, are dropped. Detect text keeps its backslashes and its
    // %...% markers unexpanded.
    auto config = Load(sandbox, R"(<checkitems>
        <component name="runtime" type="runtime"><detect type="reg">HKLM,K,V</detect></component>
        <item name="key" type="driver" tips="t" image="i.gif" class="CHaitaiUSBKey" extra="x">
          <detect type="file">%ProgramFiles%\a.dll</detect>
          <detect type="usbkey">0x1,0x2</detect>
        </item>
        <item name="second"/>
    </checkitems>)");
    ASSERT_EQ(config->items.size(), 2u);
    ASSERT_EQ(config->components.size(), 1u);
    const ComponentItem& item = config->items[0];
    EXPECT_EQ(item.name, "key");
    EXPECT_EQ(item.type, "driver");
    EXPECT_EQ(item.tips, "t");
    EXPECT_EQ(item.image, "i.gif");
    EXPECT_EQ(item.className, "CHaitaiUSBKey");
    ASSERT_EQ(item.detects.size(), 2u);
    EXPECT_EQ(item.detects[0].type, "file");
    EXPECT_EQ(item.detects[0].value, "%ProgramFiles%\\a.dll");
    EXPECT_EQ(item.detects[1].value, "0x1,0x2");
    EXPECT_EQ(config->items[1].name, "second");
    EXPECT_EQ(config->components[0].detects.at(0).value, "HKLM,K,V");
}

TEST(LoadFromXml, ReadsSelectedIdAsTheLeadingDecimalNumber) {
    // Leading blanks are skipped, and one sign is allowed directly before the digits. Reading
    // stops at the first non-digit, so 12abc gives 12 and 0x10 gives the 0 before the x. No digits
    // gives 0. Values beyond 32-bit range clamp to 2147483647 or -2147483648. The lowest value is
    // written as -2147483647 - 1 so the expression stays an int.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"", 0},
        {"2", 2},
        {"  \t17", 17},
        {"-3", -3},
        {"+4", 4},
        {"12abc", 12},
        {"abc", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"2147483647", 2147483647},
        {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999", -2147483647 - 1},
    };
    nestora_test::TempSandbox sandbox;
    for (const auto& [text, expected] : cases) {
        auto config = Load(sandbox, "<checkitems><item selectedid=\"" + text + "\"/></checkitems>");
        EXPECT_EQ(config->items.at(0).selectedId, expected) << "'" << text << "'";
    }
    // An item with no selectedid attribute reads as 0, the same as the empty string.
    auto missing = Load(sandbox, "<checkitems><item/></checkitems>");
    EXPECT_EQ(missing->items.at(0).selectedId, 0);
}

TEST(LoadFromXml, JoinsRelativeAddressesToTheBaseAsWritten) {
    struct Case {
        std::string base;
        std::string remote;  // attribute text, or "-" for no attribute
        std::string expectedUrl;
    };
    const std::vector<Case> cases = {
        {"https://bank/download/", "a.ocx", "https://bank/download/a.ocx"},
        {"https://bank/download", "a.ocx", "https://bank/downloada.ocx"},
        {"https://bank/download/", "http://other/b.ocx", "http://other/b.ocx"},
        {"https://bank/", "x://y", "x://y"},
        {"https://bank/", "", "https://bank/"},
        {"https://bank/", "-", "https://bank/"},
        {"", "c.ocx", "c.ocx"},
    };
    nestora_test::TempSandbox sandbox;
    for (const Case& c : cases) {
        // The "-" marker drops the remote attribute from the file element entirely.
        const std::string remote = c.remote == "-" ? "" : " remote=\"" + c.remote + "\"";
        auto config =
            Load(sandbox, "<checkitems base=\"" + c.base + "\"><item><file" + remote +
                              "/><installer>" + c.remote + "</installer></item></checkitems>");
        // A file without an address has nothing to download, so it gets none.
        const bool noRemote = c.remote.empty() || c.remote == "-";
        EXPECT_EQ(config->items[0].files.at(0).url, noRemote ? "" : c.expectedUrl)
            << c.base << " " << c.remote;
        // In the "-" case the installer's text is the marker itself, so its URL is not checked.
        if (c.remote != "-") {
            EXPECT_EQ(config->items[0].installers.at(0).url, c.expectedUrl);
        }
    }
}

TEST(LoadFromXml, GivesFilesAnExpandedLocalPathOrADownloadPath) {
    nestora_test::TempSandbox sandbox;
    // The first file has a local attribute, which is expanded and used as its path. The second has
    // only a remote, so its path is in DownTmp under the address's last segment with the query
    // removed. The third has neither and gets no URL and no path.
    auto config = Load(sandbox, R"(<checkitems base="https://bank/dl/"><item>
        <file local="%windir%\Downloaded Program Files\a.ocx" remote="a.ocx" version="1.0.0.1"
              md5="0123" install="regserver">control A</file>
        <file remote="sub/b.exe?v=2"/>
        <file/>
    </item></checkitems>)");
    const auto& files = config->items[0].files;
    ASSERT_EQ(files.size(), 3u);
    // The expected value comes from the sandbox's own environment, so the check follows whatever
    // windir it sets.
    const std::string windir = *sandbox.Context().files->GetEnvironmentVariable("windir");
    EXPECT_EQ(files[0].localPath, windir + "\\Downloaded Program Files\\a.ocx");
    EXPECT_EQ(files[0].url, "https://bank/dl/a.ocx");
    EXPECT_EQ(files[0].version, "1.0.0.1");
    EXPECT_EQ(files[0].md5, "0123");
    EXPECT_EQ(files[0].install, "regserver");
    EXPECT_EQ(files[0].text, "control A");
    EXPECT_EQ(files[1].localPath, DownTmp(sandbox, "b.exe"));
    EXPECT_EQ(files[2].url, "");
    EXPECT_EQ(files[2].localPath, "");
    // After loading, DownTmp exists as a folder under the temp path.
    EXPECT_TRUE(
        sandbox.Context().files->IsDirectory(sandbox.Context().files->GetTempPath() + "DownTmp"));

    // With no base, no remote and no local there is nothing to join or expand, so the path stays
    // empty.
    auto nothing = Load(sandbox, "<checkitems><item><file/></item></checkitems>");
    EXPECT_EQ(nothing->items[0].files.at(0).localPath, "");
}

TEST(LoadFromXml, LeavesALocalPathThatDoesNotFitEmptyInsteadOfLookingElsewhere) {
    nestora_test::TempSandbox sandbox;
    // A 250-character name makes the expanded local path and both DownTmp paths too long to fit.
    // The loader leaves each of them empty instead of choosing another place, while the
    // installer's URL is still built.
    const std::string longName(250, 'n');
    auto config = Load(sandbox,
                       "<checkitems base=\"https://bank/\"><item>"
                       "<file local=\"%windir%\\" +
                           longName +
                           "\" remote=\"a.ocx\"/>"
                           "<file remote=\"" +
                           longName +
                           ".exe\"/>"
                           "<installer>" +
                           longName +
                           ".exe</installer>"
                           "</item></checkitems>");
    const ComponentItem& item = config->items[0];
    EXPECT_EQ(item.files.at(0).localPath, "");
    EXPECT_EQ(item.files.at(1).localPath, "");
    EXPECT_EQ(item.installers.at(0).localPath, "");
    EXPECT_EQ(item.installers.at(0).url, "https://bank/" + longName + ".exe");
}

TEST(LoadFromXml, ChoosesInstallersAndUninstallersByWindowsVersion) {
    // Rules without a condition are kept on every version. NT6 and NT5 are matched exactly, so
    // lowercase nt6, the unknown XP and a condition with a leading space are never kept.
    // Attributes other than command, such as md5, type and bit, travel with the chosen rule.
    const std::string xml = R"(<checkitems base="https://bank/"><item>
        <installer command="any">any.exe</installer>
        <installer command="nt6" condition="NT6" md5="66">nt6.exe</installer>
        <installer command="nt5" condition="NT5">nt5.exe</installer>
        <installer command="lower" condition="nt6">lower.exe</installer>
        <installer command="other" condition="XP">xp.exe</installer>
        <uninstaller type="exe" bit="32">any /u</uninstaller>
        <uninstaller condition="NT6" type="msi" bit="64">nt6 /u</uninstaller>
        <uninstaller condition="NT5">nt5 /u</uninstaller>
        <uninstaller condition=" NT5">spaced /u</uninstaller>
    </item></checkitems>)";
    struct Case {
        std::string preset;
        std::vector<std::string> installers;
        std::vector<std::string> uninstallers;
    };
    // Each preset sets the Windows version the sandbox reports. The empty preset behaves like
    // vista and 10 here, and xp-sp3-32 and 2003 select the NT5 rules.
    const std::vector<Case> cases = {
        {"", {"any", "nt6"}, {"any /u", "nt6 /u"}},
        {"vista", {"any", "nt6"}, {"any /u", "nt6 /u"}},
        {"10", {"any", "nt6"}, {"any /u", "nt6 /u"}},
        {"xp-sp3-32", {"any", "nt5"}, {"any /u", "nt5 /u"}},
        {"2003", {"any", "nt5"}, {"any /u", "nt5 /u"}},
    };
    for (const Case& c : cases) {
        nestora_test::TempSandbox sandbox(c.preset);
        auto config = Load(sandbox, xml);
        std::vector<std::string> installers;
        for (const InstallerRule& installer : config->items[0].installers) {
            installers.push_back(installer.command);
        }
        std::vector<std::string> uninstallers;
        for (const UninstallerRule& uninstaller : config->items[0].uninstallers) {
            uninstallers.push_back(uninstaller.command);
        }
        EXPECT_EQ(installers, c.installers) << c.preset;
        EXPECT_EQ(uninstallers, c.uninstallers) << c.preset;
    }
    nestora_test::TempSandbox sandbox;
    auto config = Load(sandbox, xml);
    // With the default sandbox the NT6 installer comes second, after the rule without a condition.
    // Its URL and its download name both come from the element text, not from the command
    // attribute.
    const InstallerRule& nt6 = config->items[0].installers.at(1);
    EXPECT_EQ(nt6.url, "https://bank/nt6.exe");
    EXPECT_EQ(nt6.md5, "66");
    EXPECT_EQ(nt6.localPath, DownTmp(sandbox, "nt6.exe"));
    const UninstallerRule& uninstaller = config->items[0].uninstallers.at(1);
    EXPECT_EQ(uninstaller.type, "msi");
    EXPECT_EQ(uninstaller.bit, "64");
}

TEST(LoadFromXml, SeesUninstallersOnlyAfterTheLastInstaller) {
    struct Case {
        std::string children;
        std::vector<std::string> uninstallers;
    };
    // Each installer element discards the uninstallers gathered before it, even an installer whose
    // condition does not match this system (the condition='x' case). Other children such as detect
    // do not discard them. So only uninstallers after the last installer element survive.
    const std::vector<Case> cases = {
        {"<installer>a</installer><uninstaller>u1</uninstaller><uninstaller>u2</uninstaller>",
         {"u1", "u2"}},
        {"<uninstaller>u1</uninstaller><installer>a</installer>", {}},
        {"<uninstaller>u1</uninstaller><installer>a</installer><uninstaller>u2</uninstaller>",
         {"u2"}},
        {"<uninstaller>u1</uninstaller><detect>d</detect><uninstaller>u2</uninstaller>",
         {"u1", "u2"}},
        {"<installer>a</installer><uninstaller>u1</uninstaller><installer condition='x'>b"
         "</installer><uninstaller>u2</uninstaller>",
         {"u2"}},
    };
    nestora_test::TempSandbox sandbox;
    for (const Case& c : cases) {
        auto config = Load(sandbox, "<checkitems><item>" + c.children + "</item></checkitems>");
        std::vector<std::string> uninstallers;
        for (const UninstallerRule& uninstaller : config->items[0].uninstallers) {
            uninstallers.push_back(uninstaller.command);
        }
        EXPECT_EQ(uninstallers, c.uninstallers) << c.children;
    }
}

TEST(LoadFromXml, TakesTheLastAppInfoWhole) {
    nestora_test::TempSandbox sandbox;
    // A later appinfo replaces the earlier one whole. Attributes it does not carry become empty
    // instead of keeping the first one's values.
    auto config = Load(sandbox, R"(<checkitems base="https://bank/dl/">
        <appinfo imperative="1" version="1.0.0.3" remote="https://bank/old.exe" md5="aa"
                 installer="https://bank/setup.exe"/>
        <item name="between"/>
        <appinfo version="1.0.0.5" remote="new.exe?x=1"/>
    </checkitems>)");
    const AppInfo& appInfo = config->appInfo;
    EXPECT_EQ(appInfo.imperative, "");
    EXPECT_EQ(appInfo.version, "1.0.0.5");
    EXPECT_EQ(appInfo.remote, "new.exe?x=1");
    EXPECT_EQ(appInfo.md5, "");
    EXPECT_EQ(appInfo.installer, "");
    // Without an installer attribute, the download path comes from remote, using its last segment
    // with the query removed.
    EXPECT_EQ(appInfo.localPath, DownTmp(sandbox, "new.exe"));

    // When installer is present, the local path names the installer's file rather than the remote
    // program.
    auto withInstaller = Load(sandbox, R"(<checkitems><appinfo imperative="1"
        remote="https://bank/nestora.exe" installer="https://bank/nestora_setup.exe"/></checkitems>)");
    EXPECT_EQ(withInstaller->appInfo.imperative, "1");
    EXPECT_EQ(withInstaller->appInfo.localPath, DownTmp(sandbox, "nestora_setup.exe"));
}

// Addresses whose last segments agree (Windows compares names without regard to case) must
// not share a file in DownTmp, or one download would be run or registered as another: the
// first keeps the name, each further address gets a numbered one. The same address keeps
// one file, except for the program's own update, which shares its file with nothing.
TEST(LoadFromXml, EveryDownloadKeepsAFileOfItsOwn) {
    nestora_test::TempSandbox sandbox;
    auto config = Load(sandbox, R"(<checkitems base="https://bank/dl/">
        <item name="driver A"><installer>a/setup.exe</installer><file remote="x/ctl.dll"/></item>
        <item name="driver B"><installer>b/SETUP.exe</installer><installer>a/setup.exe</installer>
              <file remote="ctl"/><file remote="y/ctl"/></item>
        <component name="c"><file remote="z/ctl.dll"/></component>
        <appinfo version="1.0.0.5" installer="https://bank/dl/a/setup.exe"/>
    </checkitems>)");
    // Traced in document order: a/setup.exe takes setup.exe and x/ctl.dll takes ctl.dll.
    // b/SETUP.exe differs only in case, so it is numbered 2 before the extension, and a/setup.exe
    // again reuses setup.exe. ctl differs from ctl.dll and keeps its name, y/ctl becomes ctl-2,
    // and z/ctl.dll becomes ctl-2.dll. The update installer's address equals a/setup.exe, yet it
    // takes the next number, 3.
    const ComponentItem& a = config->items.at(0);
    const ComponentItem& b = config->items.at(1);
    EXPECT_EQ(a.installers.at(0).localPath, DownTmp(sandbox, "setup.exe"));
    EXPECT_EQ(a.files.at(0).localPath, DownTmp(sandbox, "ctl.dll"));
    EXPECT_EQ(b.installers.at(0).localPath, DownTmp(sandbox, "SETUP-2.exe"));
    EXPECT_EQ(b.installers.at(1).localPath, DownTmp(sandbox, "setup.exe"));
    EXPECT_EQ(b.files.at(0).localPath, DownTmp(sandbox, "ctl"));
    EXPECT_EQ(b.files.at(1).localPath, DownTmp(sandbox, "ctl-2"));
    EXPECT_EQ(config->components.at(0).files.at(0).localPath, DownTmp(sandbox, "ctl-2.dll"));
    EXPECT_EQ(config->appInfo.localPath, DownTmp(sandbox, "setup-3.exe"));
}

TEST(LoadFromXml, IgnoresUnknownElementsAndTheOrderOfKinds) {
    nestora_test::TempSandbox sandbox;
    // Unknown elements are skipped with everything inside them, so the item and config nested in
    // unknown are not read. Unknown children of an item or a section are ignored, and an appinfo
    // placed before the items is still taken.
    auto config = Load(sandbox, R"(<checkitems>
        <appinfo version="2"/>
        <item name="a"><note>n</note><file remote="f"/><detect>d</detect></item>
        <unknown><item name="nested"/><config type="deep"/></unknown>
        <config type="host"><entry>h</entry><other>o</other></config>
    </checkitems>)");
    ASSERT_EQ(config->items.size(), 1u);
    EXPECT_EQ(config->items[0].detects.size(), 1u);
    EXPECT_EQ(config->items[0].files.size(), 1u);
    ASSERT_EQ(config->sections.size(), 1u);
    EXPECT_EQ(config->sections[0].entries.size(), 1u);
    EXPECT_EQ(config->appInfo.version, "2");
}

}  // namespace
}  // namespace config
