// Timer 5: the self-update has downloaded a newer program; ask (or, for a mandatory update,
// tell) the user, put it in place and restart with /update.
#include <memory>
#include <string>

#include "components/self_update.h"
#include "dialog/nestora_dlg.h"
#include "platform/command_line.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "res/string_table.h"

namespace nestora {
namespace {

constexpr unsigned kStartPassDelayMs = 100;

}  // namespace

void CNestoraDlg::OfferUpdate() {
    const config::AppInfo& update = m_config.appInfo;
    if (update.imperative == "1") {
        if (m_prompts.ShowNotice(res::IDS_UPDATE_READY, res::IDS_UPDATE_NOW) == 0)
            return;
    } else if (m_prompts.AskChoice(res::IDS_UPDATE_READY, res::IDS_UPDATE_OFFERED,
                                   res::IDS_UPDATE_NOW, res::IDS_UPDATE_NEXT_START) != IDYES) {
        m_host.SetTimer(kTimerStartPass, kStartPassDelayMs);
        return;
    }
    ApplyUpdate();
}

// A configured installer is run, whether the update is mandatory or offered: the downloaded
// file is then an installer, which must not take the program file's place.
void CNestoraDlg::ApplyUpdate() {
    const config::AppInfo& update = m_config.appInfo;
    if (!m_context.files || !m_context.processes)
        return;
    if (!update.installer.empty()) {
        RunUpdateInstaller();
        return;
    }
    // The restart follows whether or not the new file could be put in place: the user has
    // accepted a restart. The program path always holds a program, the new one or the old
    // one; the restarted copy looks for no update, so a failed replacement is not tried again.
    if (!m_operations.replaceProgramFile(m_context.files->GetModuleFileName(), update.localPath))
        TellUpdateNotApplied();
    RestartWithUpdate();
}

// This copy keeps the single-instance lock while the installer runs, so a copy the installer
// starts itself ends at once; once the installer has ended, whatever the program path holds,
// the new version or the old one put back, is restarted with /update.
void CNestoraDlg::RunUpdateInstaller() {
    switch (
        m_operations.runUpdateInstaller(m_context.files->GetModuleFileName(), m_config.appInfo)) {
        case components::InstallerUpdate::NotStarted:
            m_prompts.ShowNotice(res::IDS_UPDATE_START_FAILED_TEXT, res::IDS_UPDATE_START_FAILED);
            m_host.SetTimer(kTimerStartPass, kStartPassDelayMs);
            return;
        case components::InstallerUpdate::NotInPlace:
            TellUpdateNotApplied();
            break;
        case components::InstallerUpdate::InPlace:
            break;
    }
    RestartWithUpdate();
}

void CNestoraDlg::TellUpdateNotApplied() {
    m_prompts.ShowNotice(res::IDS_UPDATE_NOT_APPLIED_TEXT, res::IDS_UPDATE_NOT_APPLIED);
}

// When the restart cannot be started this copy goes on with a pass of its own.
void CNestoraDlg::RestartWithUpdate() {
    std::string commandLine = "\"" + m_context.files->GetModuleFileName() + "\" /update";
    for (const std::string& argument : m_host.RestartArguments())
        commandLine += " " + platform::QuoteArgument(argument);
    if (m_context.processes &&
        m_context.processes->CreateProcess(commandLine, m_restartedCopy) == win::ERROR_SUCCESS)
        m_host.PostQuitMessage(0);
    else
        m_host.SetTimer(kTimerStartPass, kStartPassDelayMs);
}

}  // namespace nestora
