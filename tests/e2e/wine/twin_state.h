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

// The run's final `state`, or a discarded value; `output` gets what it printed.
nlohmann::json TwinState(const std::string& arguments, TwinKey key, std::string& output);

// The items of a `--json` report's state but the machine's own.
std::map<std::string, nlohmann::json> StateWithoutMachineItems(const nlohmann::json& report);

}  // namespace nestora_test
