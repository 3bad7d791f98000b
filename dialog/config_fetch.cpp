// The configuration thread: fetch item.xml from the ConfigUrl override or the bank's default
// address and load it; when nothing could be fetched, tell the user and close the window.
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "dialog/bank_host.h"
#include "dialog/nestora_dlg.h"
#include "platform/context.h"
#include "platform/registry.h"
#include "res/string_table.h"

namespace nestora {
namespace {

// The ConfigUrl value is read into a buffer of this many bytes: at most 511 characters and
// the terminator fit.
constexpr win::DWORD kConfigUrlBufferBytes = 1024;

// Moves a completely loaded configuration into the dialog's record (its check results stay),
// then announces it with `loaded` (release) as the last store: the page methods and timers
// read the configuration only after they have seen `loaded` (acquire), so none of them ever
// meets a half-loaded one.
void PublishConfig(config::CheckConfig& fetched, config::CheckConfig& into) {
    into.base = std::move(fetched.base);
    into.sections = std::move(fetched.sections);
    into.items = std::move(fetched.items);
    into.components = std::move(fetched.components);
    into.appInfo = std::move(fetched.appInfo);
    into.loaded.store(true, std::memory_order_release);
}

// Why the body could not be loaded into `into`, or "" when it was. Running out of memory on a
// large document is one more reason, not the end of the program.
std::string LoadProblem(config::CheckConfig& into, const std::string& body,
                        platform::Context& context) {
    try {
        const config::LoadResult result = into.LoadFromXml(body, context);
        return result ? std::string() : result.Describe();
    } catch (const std::bad_alloc&) {
        return "there is not enough memory to load the document";
    }
}

}  // namespace

std::string CNestoraDlg::ReadConfigUrl() const {
    platform::RegKey key;
    if (m_context.registry->OpenKey(platform::RegKey::Root(platform::Hive::CurrentUser),
                                    kProgramKeyPath, platform::KEY_READ, key) != win::ERROR_SUCCESS)
        return {};
    std::array<std::uint8_t, kConfigUrlBufferBytes> buffer{};
    win::DWORD type = 0;
    win::DWORD size = buffer.size();
    if (m_context.registry->QueryValue(key, "ConfigUrl", &type, buffer.data(), &size) !=
            win::ERROR_SUCCESS ||
        (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ))
        return {};
    return platform::RegSzToUtf8(buffer.data(), size);
}

void CNestoraDlg::ConfigFetchThread() {
    std::string url = ReadConfigUrl();
    if (url.empty())
        url = DefaultConfigUrl();
    const config::TextFetch fetch = m_operations.httpGet(m_context, url);
    const std::string& body = fetch.body;
    if (body.empty()) {
        m_prompts.ShowNotice(res::IDS_NETWORK_FAILED, res::IDS_DOWNLOAD_ERROR);
        m_host.ConfigurationFetchFailed(url, fetch.failure);
        m_host.PostClose();
        return;
    }
    config::CheckConfig fetched;
    if (const std::string problem = LoadProblem(fetched, body, m_context); !problem.empty()) {
        m_host.ConfigurationRejected(url + ": " + problem);
        return;
    }
    PublishConfig(fetched, m_config);
}

}  // namespace nestora
