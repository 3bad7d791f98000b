#include "app/nestora_app.h"

#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "app/console_host.h"
#include "app/program_version.h"
#include "app/start_options.h"
#include "app/window_host.h"
#include "dialog/nestora_dlg.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/named_mutex.h"
#include "platform/process_environment.h"
#include "platform/test_hooks.h"

namespace nestora {
namespace {

using Clock = std::chrono::steady_clock;

// The single-instance mutex; a copy handed over to with /update waits for the old copy to let
// it go, until the deadline. Null with `error` ERROR_ALREADY_EXISTS while another copy runs.
std::unique_ptr<platform::NamedMutex> TakeSingleInstance(const platform::Context& context,
                                                         std::optional<Clock::time_point> until,
                                                         win::LONG& error) {
    for (;;) {
        auto mutex = platform::CreateOwnedNamedMutex(context.root, kSingleInstanceMutex, error);
        if (mutex || error != win::ERROR_ALREADY_EXISTS || !until || Clock::now() >= *until)
            return mutex;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// --help, --version and a bad console option are answered at once, with the exit code.
std::optional<int> AnswerWithoutRunning(const StartOptions& options) {
    switch (options.request) {
        case StartOptions::Request::Help:
            PrintUsage(std::cout);
            return 0;
        case StartOptions::Request::Version:
            PrintVersion(std::cout);
            return 0;
        case StartOptions::Request::BadOption:
            std::cerr << "nestora: unknown or incomplete option: " << options.badOption << "\n";
            PrintUsage(std::cerr);
            return kExitNoConfiguration;
        case StartOptions::Request::Run:
            break;
    }
    return std::nullopt;
}

// The end of a run, once the host's loop has ended: the install worker stops at its next job,
// the single-instance mutex goes at once (so a new start, or the copy an update has started,
// runs now), and the workers get a bounded time to end. A console run that handed over to an
// updated copy waits for that copy and ends with its exit code, so that the exit codes hold
// across an update; the window ends as soon as it has handed over. When the workers do not
// end in time the process ends without them.
int EndRun(CNestoraDlg& dialog, std::unique_ptr<platform::NamedMutex> singleInstance, int exitCode,
           bool console) {
    dialog.EndWork();
    singleInstance.reset();
    const bool workersEnded = dialog.WaitForWorkers(kFinalWorkerWait);
    if (const std::unique_ptr<platform::Process> restarted = dialog.TakeRestartedCopy();
        restarted && console && restarted->Wait(win::INFINITE) == win::WAIT_OBJECT_0)
        exitCode = static_cast<int>(restarted->ExitCode());
    if (!workersEnded) {
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(exitCode);
    }
    return exitCode;
}

}  // namespace

bool RemoveOldProgramFile(platform::Context& context, Clock::time_point deadline) {
    const std::string oldFile = context.files->GetModuleFileName() + ".old";
    while (context.files->PathFileExists(oldFile) && !context.files->DeleteFile(oldFile)) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

int CNestoraApp::InitInstance(const std::vector<std::string>& arguments) {
    const bool handOver = !arguments.empty() && arguments[0] == "/update";
    const StartOptions options = ParseStartOptions(
        {arguments.begin() + (handOver ? 1 : 0), arguments.end()}, ReadStartEnvironment());
    if (const std::optional<int> exitCode = AnswerWithoutRunning(options))
        return *exitCode;

    std::string problem;
    std::unique_ptr<platform::Context> context = platform::OpenSystem(problem);
    if (!context) {
        std::cerr << "nestora: " << problem << "\n";
        return kExitNoConfiguration;
    }

    std::optional<Clock::time_point> handOverDeadline;
    if (handOver) {
        handOverDeadline = Clock::now() + kUpdateHandOverLimit;
        // A console copy that handed over waits for this one with its program file open, so on
        // Windows the old file goes only once this run has ended: one attempt is enough there
        // (its deletion at the next system start is already registered).
        RemoveOldProgramFile(*context, options.console ? Clock::now() : *handOverDeadline);
    }
    // Only another running copy ends this one; a mutex that cannot be made for another reason
    // does not stop the run.
    win::LONG mutexError = 0;
    auto singleInstance = TakeSingleInstance(*context, handOverDeadline, mutexError);
    if (!singleInstance && mutexError == win::ERROR_ALREADY_EXISTS)
        return 0;

    if (!options.console) {
        // The test hook NESTORA_TEST_SCRIPT: a script the window evaluates in the page once it
        // has loaded, for tests that drive the page (see WindowHost).
        if (auto window = WindowHost::Create(platform::TestHookVariable("NESTORA_TEST_SCRIPT"))) {
            CNestoraDlg dialog(*window, *context);
            if (handOver)
                dialog.SetStartedByUpdate();
            const int exitCode = window->Run(dialog);
            return EndRun(dialog, std::move(singleInstance), exitCode, false);
        }
        std::cerr << "nestora: no display for the window; running in the console\n";
    }
    ConsoleHost host(options.consoleOptions, std::cout, std::cin,
                     platform::StandardInputIsTerminal());
    CNestoraDlg dialog(host, *context);
    if (handOver)
        dialog.SetStartedByUpdate();
    const int exitCode = host.Run(dialog);
    return EndRun(dialog, std::move(singleInstance), exitCode, true);
}

}  // namespace nestora
