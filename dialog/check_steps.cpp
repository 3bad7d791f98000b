/*
 * Fills the operations table with the program's own checks, repairs, detection, key report and
 * self-update, adapting each to the table's shape. Every entry captures the context by reference,
 * so the context must outlive the table and all its copies. Small adapters open a fresh internet
 * session per request, turn the update offer into a timer, and route the key report's writes to
 * the page through the dialog's bridge.
 */
#include "dialog/check_steps.h"

#include <memory>

#include "checks/browser_policies.h"
#include "checks/dns_check.h"
#include "checks/hosts_check.h"
#include "checks/os_version.h"
#include "checks/registry_check.h"
#include "checks/root_certificates.h"
#include "checks/service_check.h"
#include "components/detection.h"
#include "components/self_update.h"
#include "config/http_get_text.h"
#include "dialog/nestora_dlg.h"
#include "dialog/ui_bridge.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "usbkey/key_libraries.h"
#include "usbkey/report_usb_keys.h"

namespace nestora {
namespace {

// Opens a session per call and releases it on return. With no internet object or no session, the
// fetch fails as a connection failure with code 0 rather than throwing.
config::TextFetch HttpGetWithOwnSession(platform::Context& context, const std::string& url) {
    const std::unique_ptr<platform::InternetSession> session =
        context.internet ? context.internet->OpenSession("Mozilla/5.0") : nullptr;
    if (!session)
        return {{}, {config::FetchFailureKind::ConnectionFailed, 0, "no internet session"}};
    return config::FetchText(*session, url);
}

// Returns false when there is no internet object or the session cannot be opened, so the item
// report treats the server as not answering.
bool HttpAnswersWithOwnSession(platform::Context& context, const std::string& url) {
    if (!context.internet)
        return false;
    const std::unique_ptr<platform::InternetSession> session =
        context.internet->OpenSession("Mozilla/5.0");
    return session && config::HttpAnswersWithBody(*session, url);
}

constexpr unsigned kUpdatePromptDelayMs = 100;

// A downloaded update is offered through timer 5.
class UpdatePromptTimer final : public components::UpdateOffer {
public:
    explicit UpdatePromptTimer(DialogHost& host) : host_(host) {}
    // The update worker only arms timer 5 here and leaves the prompt itself to that timer's
    // handler. The offer holds the host by reference and lives only for one UpdateThread call.
    void OfferUpdate() override { host_.SetTimer(kTimerUpdatePrompt, kUpdatePromptDelayMs); }

private:
    DialogHost& host_;
};

// The key report writes into the page through the dialog's bridge.
class PageKeyReport final : public usbkey::KeyReportSink {
public:
    explicit PageKeyReport(UiBridge& ui) : ui_(ui) {}
    void ClearState(int category, int item) override { ui_.ClearState(category, item); }
    void SetState(int category, int item, std::int32_t value) override {
        ui_.SetPageState(category, item, value);
    }
    void SetStateText(int category, int item, std::string_view text) override {
        ui_.SetPageStateText(category, item, text);
    }

private:
    UiBridge& ui_;
};

// A check of the form Check...(context, config, fix) as the table's Check...(config, fix).
template <bool (*Check)(platform::Context&, config::CheckConfig&, bool)>
std::function<void(config::CheckConfig&, bool)> BindCheck(platform::Context& context) {
    // The check's bool result is dropped; the table's callers read the outcome from the flags it
    // sets in config.results.
    return [&context](config::CheckConfig& config, bool fix) { Check(context, config, fix); };
}

}  // namespace

CheckOperations DefaultCheckOperations(platform::Context& context) {
    CheckOperations operations;
    operations.httpGet = HttpGetWithOwnSession;
    operations.httpAnswers = HttpAnswersWithOwnSession;
    operations.osVersionText = checks::OsVersionText;
    operations.browserVersionText = checks::GetIeVersion;
    operations.checkRegistry = BindCheck<checks::CheckRegistry>(context);
    operations.checkHosts = BindCheck<checks::CheckHosts>(context);
    operations.checkHomepageLock = BindCheck<checks::CheckHomepageLock>(context);
    operations.checkSecurityLevel = BindCheck<checks::CheckSecurityLevel>(context);
    operations.checkTrustedSites = BindCheck<checks::CheckTrustedSites>(context);
    operations.checkDns = [&context](config::CheckConfig& config) {
        checks::CheckDns(context, config);
    };
    operations.checkRootCertificates = [&context] {
        return checks::CheckRootCertificates(context);
    };
    operations.installRootCertificates = [&context] {
        return checks::InstallRootCertificates(context);
    };
    operations.clearSslCache = [&context] { return checks::ClearSslCache(context); };
    operations.serviceCheckThread = [&context](config::CheckConfig& config) {
        checks::ServiceCheckThread(context, config);
    };
    // The USB lister is built once and captured by value, so every detection through this entry
    // reuses it.
    operations.detectComponents = [&context, lister = components::SystemUsbDeviceLister()](
                                      std::vector<config::ComponentItem>& items) {
        components::DetectComponents(items, context, lister);
    };
    // The key libraries are created once and shared through the pointer, so copies of the table
    // report with the same libraries.
    operations.reportUsbKeys = [&context, libraries = std::make_shared<usbkey::KeyLibraries>()](
                                   config::CheckConfig& config, UiBridge& ui) {
        // Without file access the page is left untouched.
        if (!context.files)
            return;
        PageKeyReport page(ui);
        usbkey::ReportUsbKeys(*libraries, *context.files, context.files->GetModuleFileName(),
                              config, page);
    };
    operations.updateThread = [&context](const config::CheckConfig& config, DialogHost& host) {
        // The offer lives on the worker's stack only for the duration of UpdateThread.
        UpdatePromptTimer offer(host);
        components::UpdateThread(context, config, offer);
    };
    operations.replaceProgramFile = [&context](const std::string& programPath,
                                               const std::string& newFile) {
        // Returns false when there is no file access.
        return context.files &&
               components::ReplaceProgramFile(*context.files, programPath, newFile);
    };
    operations.runUpdateInstaller = [&context](const std::string& programPath,
                                               const config::AppInfo& app) {
        // Both file and process access are needed; without either, the installer is reported as
        // not started.
        if (!context.files || !context.processes)
            return components::InstallerUpdate::NotStarted;
        return components::RunUpdateInstaller(*context.files, *context.processes, programPath, app);
    };
    return operations;
}

}  // namespace nestora
