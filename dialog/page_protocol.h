// The page protocol's codes and texts: the status codes the program sends with setState(0, 2,
// code), and the texts, flags and buttons the page shows for what it is sent. The page script
// (page/js/page.js) holds the same tables under the names given beside each one here, and a test
// compares them, so that the page, the console's rendering of it and the program cannot drift.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "config/config_records.h"

namespace nestora::page_protocol {

// Category 0, item 2: the status line.
enum Status : std::int32_t {
    kInstallDone = 1,
    kDownloading = 2,
    kInstalling = 3,
    kCheckStarting = 1000,
    kCheckingRegistry = 1002,
    kCheckingHosts = 1003,
    kCheckingRootCertificates = 1004,
    kCheckingNetwork = 1005,
    kCheckingDns = 1006,
    kCheckingService = 1007,
    kCheckingHomepage = 1009,
    kCheckingSecurityLevel = 1010,
    kCheckingTrustedSites = 1011,
    kCheckingProxy = 1013,
    kCheckDone = 1999,
    kRepairingRegistry = 2002,
    kRepairingHosts = 2003,
    kRepairingRootCertificates = 2004,
    kRepairingHomepage = 2009,
    kRepairingSecurityLevel = 2010,
    kRepairingTrustedSites = 2011,
    kClearingSslCache = 2012,
    kRepairDone = 2999,
};

struct CodeText {
    std::int32_t code;
    std::string_view text;
};

// STATUS_TEXT. A code without a text (1000, 2012) leaves the status line as it is.
inline constexpr CodeText kStatusTexts[] = {
    {kInstallDone, "安装完毕"},
    {kDownloading, "正在下载"},
    {kInstalling, "正在安装"},
    {kCheckingRegistry, "正在检测注册表"},
    {kCheckingHosts, "正在检测Host文件"},
    {kCheckingRootCertificates, "正在检测根证书"},
    {kCheckingNetwork, "正在检测网络连接"},
    {kCheckingDns, "正在检测DNS设置"},
    {kCheckingService, "正在检测网银服务"},
    {kCheckingHomepage, "正在检测主页设置"},
    {kCheckingSecurityLevel, "正在检测安全级别设置"},
    {kCheckingTrustedSites, "正在检测可信站点"},
    {kCheckingProxy, "正在检测网络代理设置"},
    {kCheckDone, "检测完毕"},
    {kRepairingRegistry, "正在修复注册表"},
    {kRepairingHosts, "正在修复Host文件"},
    {kRepairingRootCertificates, "正在修复根证书"},
    {kRepairingHomepage, "正在修复主页设置"},
    {kRepairingSecurityLevel, "正在修复安全级别设置"},
    {kRepairingTrustedSites, "正在修复可信站点"},
    {kRepairDone, "修复完毕"},
};

constexpr std::optional<std::string_view> TextOf(const auto& table, std::int32_t code) {
    for (const CodeText& entry : table) {
        if (entry.code == code)
            return entry.text;
    }
    return std::nullopt;
}

// VERDICT_OK and VERDICT_BAD: category 0, item 3.
inline constexpr std::string_view kVerdictOk =
    "恭喜您，您的电脑已达到使用我行网上银行的环境配置要求，可以放心使用！";
inline constexpr std::string_view kVerdictBad =
    "对不起，您的电脑可能不符合我行网上银行的环境配置要求，请立即进行修复！";

// OS_NAMES, tested in this order: the first name the system's text contains is shown.
inline constexpr std::string_view kOsNames[] = {
    "Windows 8",           "Windows 7",  "Windows Vista", "Windows Server 2008",
    "Windows Server 2003", "Windows XP", "Windows 2000",  "Windows 10"};

// FLAG_DISABLED and FLAG_KEY_ABSENT: the flags of a component's state (category 2).
inline constexpr std::int32_t kFlagDisabled = config::kStatusAddOnDisabled;
inline constexpr std::uint32_t kFlagKeyAbsent =
    static_cast<std::uint32_t>(config::kStatusUsbKeyAbsent);

// TEXT: the words of the states.
inline constexpr std::string_view kTextNormal = "正常";
inline constexpr std::string_view kTextAbnormal = "不正常";
inline constexpr std::string_view kTextUpToDate = "已安装最新版本";
inline constexpr std::string_view kTextUpgradable = "已安装，但有更新版本";
inline constexpr std::string_view kTextMissing = "未安装";
inline constexpr std::string_view kTextDisabled = "已被禁用";
inline constexpr std::string_view kTextKeyNotDetected = "未检测到";

// BUTTON: the labels of the buttons, each calling the external method of the same meaning.
inline constexpr std::string_view kButtonFix = "修复";
inline constexpr std::string_view kButtonInstall = "安装";
inline constexpr std::string_view kButtonUpgrade = "升级";
inline constexpr std::string_view kButtonUninstall = "卸载";

// KEY_DRIVER_TEXT: the driver column of the key details, by the driver's state.
inline constexpr CodeText kKeyDriverTexts[] = {{0, "已安装"}, {2, "有升级"}, {5, "未安装"}};

// KEY_MAKERS: categories 800-802, one per key maker.
inline constexpr CodeText kKeyMakers[] = {{800, "海泰"}, {801, "坚石"}, {802, "飞天"}};

// KEY_DETAIL_TEXT: items 3, 4, 5 and 7 of a key maker's details, for 0 and for anything else.
struct DetailTexts {
    std::int32_t item;
    std::string_view zero;
    std::string_view other;
};
inline constexpr DetailTexts kKeyDetailTexts[] = {{3, "完整", "不完整"},
                                                  {4, "没有锁定", "已被锁定"},
                                                  {5, "已修改过", "默认密码"},
                                                  {7, "已经注册", "没有注册"}};

// KEY_TYPE_TEXT: the key type shown for user types 1 and 2.
inline constexpr CodeText kKeyTypeTexts[] = {{1, "飞天一代Key"}, {2, "飞天二代Key"}};

}  // namespace nestora::page_protocol
