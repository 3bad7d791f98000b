// The page script and the program hold the page protocol's tables each in their own language;
// here the script's declarations are read back and compared with the program's, so that a text
// or code changed on one side only fails here.
#include "dialog/page_protocol.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "tests/support/shell.h"

namespace nestora::page_protocol {
namespace {

std::string PageScript() {
    std::ifstream file(nestora_test::SourceDir() / "page/js/page.js", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The value of `var NAME = ...;` as JSON: the script's literals are JSON but for the unquoted
// numbers of object keys and hexadecimal numbers.
nlohmann::json Declared(const std::string& script, const std::string& name) {
    std::smatch found;
    if (!std::regex_search(script, found, std::regex("\\nvar " + name + " = ([^;]*);")))
        return nullptr;
    std::string literal = std::regex_replace(found[1].str(), std::regex("(\\d+):"), "\"$1\":");
    if (literal.starts_with("0x"))
        return std::stoul(literal, nullptr, 16);
    return nlohmann::json::parse(literal, nullptr, false);
}

template <typename Table>
nlohmann::json AsObject(const Table& table) {
    nlohmann::json object = nlohmann::json::object();
    for (const CodeText& entry : table)
        object[std::to_string(entry.code)] = entry.text;
    return object;
}

TEST(PageProtocol, PageScriptHoldsTheProgramsCodesAndTexts) {
    const std::string script = PageScript();
    ASSERT_FALSE(script.empty());

    nlohmann::json details = nlohmann::json::object();
    for (const DetailTexts& texts : kKeyDetailTexts)
        details[std::to_string(texts.item)] = {texts.zero, texts.other};
    nlohmann::json osNames = nlohmann::json::array();
    for (std::string_view name : kOsNames)
        osNames.push_back(name);
    const std::pair<std::string, nlohmann::json> expected[] = {
        {"STATUS_TEXT", AsObject(kStatusTexts)},
        {"VERDICT_OK", kVerdictOk},
        {"VERDICT_BAD", kVerdictBad},
        {"OS_NAMES", osNames},
        {"FLAG_DISABLED", kFlagDisabled},
        {"FLAG_KEY_ABSENT", kFlagKeyAbsent},
        {"TEXT_NORMAL", kTextNormal},
        {"TEXT_ABNORMAL", kTextAbnormal},
        {"TEXT_UP_TO_DATE", kTextUpToDate},
        {"TEXT_UPGRADABLE", kTextUpgradable},
        {"TEXT_MISSING", kTextMissing},
        {"TEXT_DISABLED", kTextDisabled},
        {"TEXT_KEY_NOT_DETECTED", kTextKeyNotDetected},
        {"BUTTON_FIX", kButtonFix},
        {"BUTTON_INSTALL", kButtonInstall},
        {"BUTTON_UPGRADE", kButtonUpgrade},
        {"BUTTON_UNINSTALL", kButtonUninstall},
        {"KEY_DRIVER_TEXT", AsObject(kKeyDriverTexts)},
        {"KEY_MAKERS", AsObject(kKeyMakers)},
        {"KEY_DETAIL_TEXT", details},
        {"KEY_TYPE_TEXT", AsObject(kKeyTypeTexts)},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(Declared(script, name), value) << name;
}

// The page writes the texts only through the declarations compared above.
TEST(PageProtocol, PageScriptWritesNoStateTextOfItsOwn) {
    const std::string script = PageScript();
    const std::string declarations = script.substr(0, script.find("\nfunction "));
    for (std::string_view text :
         {kTextNormal, kTextAbnormal, kTextUpToDate, kTextDisabled, kTextKeyNotDetected, kButtonFix,
          kButtonInstall, kButtonUpgrade, kButtonUninstall}) {
        const std::string quoted = "\"" + std::string(text) + "\"";
        EXPECT_EQ(script.find(quoted, declarations.size()), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace nestora::page_protocol
