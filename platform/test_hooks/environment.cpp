// A test build: the hooks are read from the process environment.
#include "platform/process_environment.h"
#include "platform/test_hooks.h"

namespace platform {

std::string TestHookVariable(const std::string& name) {
    return ProcessEnvironmentVariable(name);
}

}  // namespace platform
