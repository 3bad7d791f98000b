// The Linux build's run that a Windows build's run is compared with: the same console run on a
// fresh sandbox against the Linux demo server, and the page state both show apart from the
// machine's own items.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace nestora_test {

// Page items whose value comes from the machine itself, not from the configuration and what
// the program did: the name of the operating system and the browser's version.
inline const std::set<std::string> kMachineItems = {"1/1", "1/8"};

enum class TwinKey {
    // The USB tree is an empty folder, as under Wine, which has no USB controllers.
    kNone,
    // run.sh's demo key: the program runs from a copy beside the stand-in Haitai library, which
    // reads demo/demo-key/haitai-key.json, and the Haitai key is plugged into its USB tree.
    kDemoHaitaiKey,
};

// The console run that repairs, installs and checks everything without asking.
inline constexpr const char* kFullRun =
    "--console --user-type ft1 --yes --do fix:0 --do install:0 --do check:0";

// The run's final `state`, or a discarded value; `output` gets what it printed.
nlohmann::json TwinState(const std::string& arguments, TwinKey key, std::string& output);

// The items of a `--json` report's state but the machine's own.
std::map<std::string, nlohmann::json> StateWithoutMachineItems(const nlohmann::json& report);

// Expects a Windows build's kFullRun (its `--json` report and its output) to have ended normal:
// verdict 0, exit code 0, every environment item normal, and the DNS item showing the demo
// server's display name.
void ExpectFullRunEndedNormal(const nlohmann::json& report, int exitCode,
                              const std::string& output);

// Expects a Windows build's kFullRun to show the page state of the Linux build's same run with
// the same key, but for the machine's own items, which both show as text.
void ExpectTwinsState(const nlohmann::json& report, TwinKey key, const std::string& output);

}  // namespace nestora_test
