// What a test does when the environment it needs is missing (no Xvfb, no browser): on a
// developer's machine it is skipped with the reason, in CI (CI=true) it fails, so that a
// missing install step can never pass as green.
#pragma once

#include <gtest/gtest.h>

namespace nestora_test {

// CI is "true".
bool RunningInCi();

}  // namespace nestora_test

// Skips the test (or fails it in CI) unless `available` holds; `what` says what is missing.
// For test bodies and SetUp, as GTEST_SKIP is.
#define NESTORA_REQUIRE_ENVIRONMENT(available, what)                                     \
    do {                                                                                 \
        if (!(available)) {                                                              \
            if (::nestora_test::RunningInCi())                                           \
                GTEST_FAIL() << "missing in CI, where nothing may be skipped: " << what; \
            else                                                                         \
                GTEST_SKIP() << "missing: " << what;                                     \
        }                                                                                \
    } while (false)
