// The configuration of one run, read from item.xml, together with the results of the checks
// that read it: a check gets one reference through which it reads its section and sets its
// flag.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "config/check_results.h"
#include "config/config_records.h"

namespace platform {
struct Context;
}

namespace config {

// What LoadFromXml made of a document: loaded, or why not, with the XML reader's problems, so
// that a refusal can be explained without reading the document again.
struct LoadResult {
    enum class Outcome { kLoaded, kNotWellFormed, kRootNotCheckitems };

    Outcome outcome = Outcome::kLoaded;
    std::string problems;  // the XML reader's problem log; empty for a well-formed document

    explicit operator bool() const { return outcome == Outcome::kLoaded; }
    // Why the document was refused; empty when it was loaded.
    std::string_view Reason() const;
    // The reason, followed by the reader's problems when it found any.
    std::string Describe() const;
};

struct CheckConfig {
    // Set last by a successful LoadFromXml (release); read it (acquire) before anything else.
    std::atomic<bool> loaded{false};
    CheckResults results;
    std::string base;
    std::vector<ConfigSection> sections;  // merged by type, in order of first appearance
    std::vector<ComponentItem> items;     // item n of the page is items[n - 1]
    std::vector<ComponentItem> components;
    AppInfo appInfo;

    // Reads an item.xml body into the record, appending to the lists and replacing `base` and
    // `appInfo`. Refused, with nothing stored, when the document is not well formed or its root
    // is not `checkitems`. Local paths are computed with the context's files (the DownTmp
    // folder is created) and installers are chosen for the context's Windows version.
    LoadResult LoadFromXml(std::string_view document, platform::Context& context);

    // The section whose type equals `type` byte for byte, or null.
    const ConfigSection* FindSection(std::string_view type) const;
    ConfigSection* FindSection(std::string_view type);
};

}  // namespace config
