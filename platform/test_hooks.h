// The environment variables through which tests steer the program (the bank's host, the
// console's mode and answers, a script for the page). A test build takes them; the program the
// installer ships takes none: it runs elevated, and its environment is the user's, which any
// process of the user can set. Which of the two a program is gets decided when it is linked
// (a program target with the property NESTORA_WITHOUT_TEST_HOOKS links the one that takes
// none; the build option NESTORA_TEST_HOOKS decides it for `nestora`).
#pragma once

#include <string>

namespace platform {

// The variable's value in a test build; "" in a program without test hooks, and when unset.
std::string TestHookVariable(const std::string& name);

}  // namespace platform
