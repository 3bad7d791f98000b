// fix(n): the repairs of single items, the one-key repair, the re-enabling of disabled browser
// add-ons and the clearing of the SSL cache. Each repair runs its check with fix true, then
// with fix false, and the page shows the second verdict.
#include "components/detection.h"
#include "dialog/nestora_dlg.h"
#include "dialog/page_protocol.h"
#include "platform/context.h"
#include "res/string_table.h"

namespace nestora {

void CNestoraDlg::fix(int repair) {
    if (!IsConfigLoaded())
        return;
    if (repair == 0) {
        RepairEverything();
        return;
    }
    RunRepair(repair);
    if (m_bReportAfterRepair) {
        m_ui.SetStatus(page_protocol::kRepairDone);
        ReportVerdict();
    }
}

void CNestoraDlg::RunRepair(int repair) {
    config::CheckResults& results = m_config.results;
    const auto repairAndCheck = [&](int status, auto& operation, int item, const bool& flag) {
        m_ui.SetStatus(status);
        operation(m_config, true);
        operation(m_config, false);
        ReportVerdictItem(item, flag);
    };
    switch (repair) {
        case 2:
            repairAndCheck(page_protocol::kRepairingRegistry, m_operations.checkRegistry, 2,
                           results.registryOk);
            break;
        case 3:
            repairAndCheck(page_protocol::kRepairingHosts, m_operations.checkHosts, 3,
                           results.hostsOk);
            break;
        case 4:
            m_ui.SetStatus(page_protocol::kRepairingRootCertificates);
            if (m_operations.checkRootCertificates() < 0)
                m_operations.installRootCertificates();
            results.rootCertsOk = m_operations.checkRootCertificates() >= 0;
            ReportVerdictItem(4, results.rootCertsOk);
            break;
        case 9:
            repairAndCheck(page_protocol::kRepairingHomepage, m_operations.checkHomepageLock, 9,
                           results.homepageOk);
            break;
        case 10:
            repairAndCheck(page_protocol::kRepairingSecurityLevel, m_operations.checkSecurityLevel,
                           10, results.securityLevelOk);
            break;
        case 11:
            repairAndCheck(page_protocol::kRepairingTrustedSites, m_operations.checkTrustedSites,
                           11, results.trustedSitesOk);
            break;
        case 12:
            m_ui.SetStatus(page_protocol::kClearingSslCache);
            if (m_operations.clearSslCache())
                m_prompts.ShowNotice(res::IDS_SSL_CACHE_CLEARED, res::IDS_SSL_CACHE_CLEARED);
            break;
        case 15:
            ReenableAddOns();
            break;
        default:
            break;
    }
}

// Repairs what the last pass (or an earlier repair) left abnormal, then re-enables add-ons and
// clears the SSL cache; the page gets 2999 and the verdict once, at the end.
void CNestoraDlg::RepairEverything() {
    const config::CheckResults& results = m_config.results;
    const std::pair<const bool*, int> repairs[] = {
        {&results.registryOk, 2}, {&results.hostsOk, 3},          {&results.rootCertsOk, 4},
        {&results.homepageOk, 9}, {&results.securityLevelOk, 10}, {&results.trustedSitesOk, 11},
    };
    m_bReportAfterRepair = false;
    for (const auto& [flag, repair] : repairs) {
        if (!*flag)
            fix(repair);
    }
    fix(15);
    m_operations.clearSslCache();
    m_bReportAfterRepair = true;
    m_ui.SetStatus(page_protocol::kRepairDone);
    ReportVerdict();
}

// Switches the add-ons of every item with the disabled mark back on, whether or not the install
// worker runs (installing is the page's own request after the repair). The first item whose
// add-ons are all on again loses its mark and is reported; an item whose add-on could not be
// switched on keeps its mark.
void CNestoraDlg::ReenableAddOns() {
    if (!m_context.registry)
        return;
    std::vector<config::ComponentItem>& items = m_config.items;
    int firstReenabled = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if ((items[i].status & config::kStatusAddOnDisabled) &&
            components::ReenableAddOns(items[i], *m_context.registry) && firstReenabled == 0)
            firstReenabled = static_cast<int>(i) + 1;
    }
    if (firstReenabled == 0)
        return;
    std::int32_t& status = items[firstReenabled - 1].status;
    status &= ~config::kStatusAddOnDisabled;
    m_ui.SetPageState(2, firstReenabled, status);
}

}  // namespace nestora
