/*
 * Folds every non-empty name to lower case once and keeps their order, so the searches can compare
 * text byte by byte against it.
 */
#include "checks/hosts_names.h"

#include "platform/text.h"

namespace checks {

std::vector<std::string> FoldedHostNames(const std::vector<std::string>& names) {
    std::vector<std::string> folded;
    for (const std::string& name : names) {
        if (!name.empty())
            folded.push_back(platform::AsciiLower(name));
    }
    return folded;
}

}  // namespace checks
