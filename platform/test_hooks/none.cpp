// The shipped program: no variable of the environment steers it.
#include "platform/test_hooks.h"

namespace platform {

std::string TestHookVariable(const std::string&) {
    return {};
}

}  // namespace platform
