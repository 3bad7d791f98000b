/*
 * Fakes and helpers for the dialog tests. The process fake records every start and, when starts
 * succeed, hands back a process that has already ended; the internet fake never offers a session;
 * a Gate blocks fake workers until the test opens it. DialogTest plugs check operations into the
 * dialog, and their results come from maps the test fills. Each operation appends to log_ under
 * logMutex_. The fake GET treats its first request as the configuration fetch and every later one
 * as a probe. The state helpers turn the host's recorded setState calls into "c/i=v" texts.
 */
#include "tests/integration/dialog_fixture.h"

#include "dialog/bank_host.h"
#include "platform/context.h"
#include "platform/registry.h"

namespace nestora_test {

const char* const kItemXml = R"(<?xml version="1.0" encoding="utf-8"?>
<checkitems base="https://bank.example/download/">
  <config type="service"><entry>https://bank.example/perbank/</entry></config>
  <item name="密码输入控件" type="control" tips="保护网银登录密码的输入"/>
  <item name="签名控件" type="control" tips="网银交易签名"/>
  <item name="海泰USB-Key驱动" type="driver"/>
  <item name="飞天USB-Key驱动" type="driver"/>
  <item name="坚石USB-Key驱动" type="driver"/>
</checkitems>
)";

namespace {

// A process that counts as ended at once: every Wait returns WAIT_OBJECT_0 and records its timeout
// in the FakeProcesses' waits vector. It holds references to that mutex and vector, so the
// FakeProcesses that made it must outlive it. Its id is fixed at 4242, its exit code at 0 and its
// creation time at 0.
class EndedProcess : public platform::Process {
public:
    EndedProcess(std::mutex& mutex, std::vector<win::DWORD>& waits)
        : mutex_(mutex), waits_(waits) {}
    win::DWORD Id() const override { return 4242; }
    win::DWORD Wait(win::DWORD milliseconds) override {
        // Dialog workers may wait from their own threads while the test reads waits, so the push
        // is made under the shared mutex.
        std::lock_guard lock(mutex_);
        waits_.push_back(milliseconds);
        return win::WAIT_OBJECT_0;
    }
    win::DWORD ExitCode() override { return 0; }
    std::uint64_t CreationTime() const override { return 0; }

private:
    std::mutex& mutex_;
    std::vector<win::DWORD>& waits_;
};

}  // namespace

win::LONG FakeProcesses::CreateProcess(std::string_view commandLine,
                                       std::unique_ptr<platform::Process>& process) {
    // The command line is recorded whether or not the start succeeds; Result then decides the
    // outcome while the lock is still held.
    std::lock_guard lock(mutex);
    commandLines.emplace_back(commandLine);
    return Result(process);
}

win::LONG FakeProcesses::ShellExecute(std::string_view file, std::string_view parameters,
                                      std::unique_ptr<platform::Process>& process) {
    std::lock_guard lock(mutex);
    started.push_back(Started{std::string(file), std::string(parameters)});
    return Result(process);
}

win::LONG FakeProcesses::Result(std::unique_ptr<platform::Process>& process) {
    // On failure the out-parameter is left untouched and no process is handed back.
    if (!startsSucceed)
        return win::ERROR_FILE_NOT_FOUND;
    process = std::make_unique<EndedProcess>(mutex, waits);
    return win::ERROR_SUCCESS;
}

std::unique_ptr<platform::InternetSession> FakeInternet::OpenSession(const std::string&) {
    // Never returns a session, so every download that needs one fails, but only after the caller
    // has been released from sessionGate when one is set.
    if (Gate* gate = sessionGate.load())
        gate->Wait();
    return nullptr;
}

void Gate::Open() {
    // The flag is set under the lock before notify_all, so a Wait that checks it later cannot miss
    // the opening. A gate never closes again, so every later Wait returns at once.
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
}

void Gate::Wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and a gate that was opened before Wait was called.
    opened_.wait(lock, [this] { return open_; });
}

namespace {

// Any name not listed falls through to dnsOk. Returning a reference lets a check assign straight
// into config.results.
bool& Flag(config::CheckResults& results, const std::string& name) {
    if (name == "registry")
        return results.registryOk;
    if (name == "hosts")
        return results.hostsOk;
    if (name == "homepage")
        return results.homepageOk;
    if (name == "security")
        return results.securityLevelOk;
    if (name == "trusted")
        return results.trustedSitesOk;
    return results.dnsOk;
}

std::string ArgumentText(const nestora::PageArg& argument) {
    // Numbers are written bare and any other argument is written in double quotes. For example, 7
    // becomes 7 and abc becomes "abc".
    if (const auto* number = std::get_if<std::int32_t>(&argument))
        return std::to_string(*number);
    return "\"" + std::get<std::string>(argument) + "\"";
}

}  // namespace

DialogTest::DialogTest() {
    auto internet = std::make_unique<FakeInternet>();
    // The raw pointers are taken before ownership moves into the sandbox's context; they stay
    // valid for as long as sandbox_ holds the fakes.
    internet_ = internet.get();
    sandbox_.Context().internet = std::move(internet);
    auto processes = std::make_unique<FakeProcesses>();
    processes_ = processes.get();
    sandbox_.Context().processes = std::move(processes);
    configBody_ = kItemXml;

    // A repair never writes the result flag; it only flips checkResult_ when repairWorks_ allows
    // it, and the next check reports the change. For example, registry false with a working repair
    // gives a check of false, then the fix, then a recheck of true. Names that are never set read
    // as false through std::map's operator[].
    const auto fixable = [this](const std::string& name) {
        return [this, name](config::CheckConfig& config, bool fix) {
            std::lock_guard lock(logMutex_);
            log_.push_back(name + (fix ? ":fix" : ":check"));
            if (fix && repairWorks_[name])
                checkResult_[name] = true;
            if (!fix)
                Flag(config.results, name) = checkResult_[name];
        };
    };
    operations_.osVersionText = [](platform::Context&) { return "Windows 7 Ultimate"; };
    operations_.browserVersionText = [](platform::Context&) { return "11.0.9600.19180"; };
    operations_.checkRegistry = fixable("registry");
    operations_.checkHosts = fixable("hosts");
    operations_.checkHomepageLock = fixable("homepage");
    operations_.checkSecurityLevel = fixable("security");
    operations_.checkTrustedSites = fixable("trusted");
    operations_.checkDns = [this](config::CheckConfig& config) {
        std::lock_guard lock(logMutex_);
        log_.push_back("dns");
        config.results.dnsOk = checkResult_["dns"];
        // An empty dnsName_ leaves whatever display name the dialog already has.
        if (!dnsName_.empty())
            config.results.dnsDisplayName = dnsName_;
    };
    operations_.checkRootCertificates = [this]() -> win::HRESULT {
        std::lock_guard lock(logMutex_);
        log_.push_back("certs:check");
        return checkResult_["certs"] ? win::S_OK : win::E_FAIL;
    };
    operations_.installRootCertificates = [this]() -> win::HRESULT {
        std::lock_guard lock(logMutex_);
        log_.push_back("certs:fix");
        if (repairWorks_["certs"])
            checkResult_["certs"] = true;
        // This returns S_OK even when the repair does nothing, so only the following check shows
        // whether it worked.
        return win::S_OK;
    };
    operations_.clearSslCache = [this] {
        std::lock_guard lock(logMutex_);
        log_.push_back("ssl");
        return sslCleared_;
    };
    operations_.serviceCheckThread = [this](config::CheckConfig& config) {
        {
            std::lock_guard lock(logMutex_);
            log_.push_back("service");
        }
        // The log lock is released before the gate, so other operations can keep logging while the
        // service is held.
        if (Gate* gate = serviceGate_.load())
            gate->Wait();
        // serviceOk is stored before serviceDone, both with release order, so a reader that
        // acquires serviceDone as true also sees the result.
        config.results.serviceOk.store(serviceOk_, std::memory_order_release);
        config.results.serviceDone.store(true, std::memory_order_release);
    };
    operations_.detectComponents = [this](std::vector<config::ComponentItem>& items) {
        // Statuses are copied by position up to the shorter of the two lists; items beyond
        // detectedStatus_ keep their own status.
        for (size_t i = 0; i < items.size() && i < detectedStatus_.size(); ++i)
            items[i].status = detectedStatus_[i];
    };
    operations_.reportUsbKeys = [](config::CheckConfig&, nestora::UiBridge&) {};
    operations_.updateThread = [](const config::CheckConfig&, nestora::DialogHost&) {};
    operations_.replaceProgramFile = [](const std::string&, const std::string&) { return false; };
    operations_.runUpdateInstaller = [](const std::string&, const config::AppInfo&) {
        return components::InstallerUpdate::NotStarted;
    };
    operations_.httpGet = [this](platform::Context&, const std::string& url) {
        bool first;
        {
            std::lock_guard lock(logMutex_);
            // Deciding which request is the first happens under the lock, so only one caller can
            // take the configuration role.
            first = requested_.empty();
            requested_.push_back(url);
        }
        if (first) {
            if (Gate* gate = fetchGate_.load())
                gate->Wait();
            if (configBody_.empty())
                return config::TextFetch{{}, fetchFailure_};
            return config::TextFetch{configBody_, {}};
        }
        // 12029 is passed along as the failure code of a refused connection.
        if (!serverUp_)
            return config::TextFetch{{}, {config::FetchFailureKind::CannotConnect, 12029, {}}};
        return config::TextFetch{"<checkitems/>", {}};
    };
    operations_.httpAnswers = [this](platform::Context& context, const std::string& url) {
        if (Gate* gate = probeGate_.load())
            gate->Wait();
        // A server counts as answering when its body is not empty. A probe made before any fetch
        // would itself be taken as the configuration fetch.
        return !operations_.httpGet(context, url).body.empty();
    };
}

DialogTest::~DialogTest() {
    // The gates are opened before the dialog is destroyed, so any worker still blocked at one can
    // finish.
    heldFetch_.Open();
    heldProbe_.Open();
    heldService_.Open();
    dialog_.reset();
}

Gate& DialogTest::HoldService() {
    // Only a worker that reaches the operation after this call waits at the gate; one that has
    // already passed it is not held.
    serviceGate_ = &heldService_;
    return heldService_;
}

Gate& DialogTest::HoldProbe() {
    probeGate_ = &heldProbe_;
    return heldProbe_;
}

Gate& DialogTest::HoldFetch() {
    fetchGate_ = &heldFetch_;
    return heldFetch_;
}

void DialogTest::StoreUserType(const std::string& text) {
    platform::Registry& registry = *sandbox_.Context().registry;
    platform::RegKey key;
    // ASSERT_EQ inside a void helper returns from the helper only; the calling test must check
    // HasFatalFailure itself.
    ASSERT_EQ(registry.CreateKey(platform::RegKey::Root(platform::Hive::CurrentUser),
                                 nestora::kProgramKeyPath, platform::KEY_ALL_ACCESS, key),
              win::ERROR_SUCCESS);
    const auto bytes = platform::RegSzBytes(text);
    ASSERT_EQ(registry.SetValue(key, nestora::kUserTypeValue, platform::REG_SZ, bytes.data(),
                                static_cast<win::DWORD>(bytes.size())),
              win::ERROR_SUCCESS);
}

void DialogTest::Start() {
    dialog_ = std::make_unique<nestora::CNestoraDlg>(host_, sandbox_.Context(), operations_);
    // startedByUpdate_ is read here, before OnInitDialog, so it has to be set before Start is
    // called.
    if (startedByUpdate_)
        dialog_->SetStartedByUpdate();
    host_.Attach(*dialog_);
    dialog_->OnInitDialog();
}

void DialogTest::StartAndLoad() {
    Start();
    // The configuration thread sets loaded; the page load is only simulated after it, so
    // OnDocumentComplete always sees a loaded configuration.
    ASSERT_TRUE(host_.WaitFor([this] { return dialog_->Config().loaded.load(); }));
    dialog_->OnDocumentComplete();
    host_.RunPostedWork();
}

void DialogTest::RunPass() {
    dialog_->check(0);
    // The verdict is taken to have arrived once category 0, item 3 has any value.
    ASSERT_TRUE(host_.AdvanceUntil([this] { return !LastState(0, 3).empty(); }, 5000));
}

void DialogTest::AllGood() {
    for (const char* name :
         {"registry", "hosts", "homepage", "security", "trusted", "dns", "certs"})
        checkResult_[name] = true;
    serviceOk_ = true;
    // Five statuses match the five items of kItemXml.
    detectedStatus_ = {0, 0, 0, 0, 0};
}

std::vector<std::string> DialogTest::States() const {
    return StatesSince(0);
}

std::vector<std::string> DialogTest::StatesSince(size_t first) const {
    std::vector<std::string> states;
    const std::vector<PageCall> calls = host_.StateCalls();
    for (size_t i = first; i < calls.size(); ++i) {
        const auto& args = calls[i].arguments;
        // The first two arguments form the key and the rest are joined with commas. For example,
        // setState(0, 2, 1999) becomes "0/2=1999". A call with fewer than two arguments throws
        // from at().
        std::string text = ArgumentText(args.at(0)) + "/" + ArgumentText(args.at(1)) + "=";
        for (size_t a = 2; a < args.size(); ++a)
            text += (a > 2 ? "," : "") + ArgumentText(args[a]);
        states.push_back(text);
    }
    return states;
}

std::string DialogTest::LastState(int category, int item) const {
    // The prefix ends in "=", so asking for 0/1 does not match 0/10. When an item was sent several
    // times, the last value wins.
    const std::string prefix = std::to_string(category) + "/" + std::to_string(item) + "=";
    std::string last;
    for (const std::string& state : States()) {
        if (state.starts_with(prefix))
            last = state.substr(prefix.size());
    }
    return last;
}

bool DialogTest::GuideShown() const {
    for (const PageCall& call : host_.PageCalls()) {
        if (call.function == "showguide")
            return true;
    }
    return false;
}

}  // namespace nestora_test
