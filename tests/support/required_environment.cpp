/*
 * Tells whether CI is set to exactly "true"; any other value, or no value, counts as not CI.
 */
#include "tests/support/required_environment.h"

#include <cstdlib>
#include <string_view>

namespace nestora_test {

bool RunningInCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

}  // namespace nestora_test
