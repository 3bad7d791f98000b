/*
 * Tests CreateOwnedNamedMutex across processes. The test process takes the mutex and runs child
 * roles by name with test::RunChild, reading each child's exit code as its answer. One test shows
 * that a child, and a second call in the same process, get ERROR_ALREADY_EXISTS until the owner
 * lets go. The other shows that a process which ends while still holding the mutex leaves the name
 * free.
 */
#include <gtest/gtest.h>

#include "platform/named_mutex.h"
#include "platform/windows/test_child_process.h"

namespace platform {
namespace {

// One name shared by the tests and every child role, so all of them reach the same kernel object.
constexpr const char* kName = "66D06933-DE4C-4C5F-864A-33DC5742B60E";

enum ChildAnswer { kTaken = 10, kFree = 11, kFailed = 12 };

// The second process: whether it finds the mutex taken.
int TryTheMutex() {
    win::LONG error = -1;
    const auto mutex = CreateOwnedNamedMutex({}, kName, error);
    if (mutex)
        return error == ERROR_SUCCESS ? kFree : kFailed;
    return error == ERROR_ALREADY_EXISTS ? kTaken : kFailed;
}
const test::ChildRole tryTheMutex(L"try-the-mutex", TryTheMutex);

// A process that takes the mutex and ends without letting it go.
int TakeTheMutexAndEnd() {
    win::LONG error = -1;
    auto mutex = CreateOwnedNamedMutex({}, kName, error);
    if (!mutex)
        return kFailed;
    (void)mutex.release();
    return kTaken;
}
const test::ChildRole takeTheMutexAndEnd(L"take-the-mutex-and-end", TakeTheMutexAndEnd);

TEST(Win32NamedMutex, SecondProcessSeesItUntilTheOwnerReleasesIt) {
    win::LONG error = -1;
    auto mutex = CreateOwnedNamedMutex("C:\\ignored", kName, error);
    ASSERT_TRUE(mutex);
    EXPECT_EQ(error, ERROR_SUCCESS);
    EXPECT_EQ(test::RunChild(L"try-the-mutex").exitCode, kTaken);

    win::LONG secondError = -1;
    EXPECT_FALSE(CreateOwnedNamedMutex({}, kName, secondError));
    EXPECT_EQ(secondError, ERROR_ALREADY_EXISTS);

    // The destructor releases and closes the last handle, so the child's call creates a fresh
    // object and reports success.
    mutex.reset();
    EXPECT_EQ(test::RunChild(L"try-the-mutex").exitCode, kFree);
}

TEST(Win32NamedMutex, OwnerThatEndsLeavesItFree) {
    ASSERT_EQ(test::RunChild(L"take-the-mutex-and-end").exitCode, kTaken);
    win::LONG error = -1;
    EXPECT_TRUE(CreateOwnedNamedMutex({}, kName, error));
    EXPECT_EQ(error, ERROR_SUCCESS);
}

}  // namespace
}  // namespace platform
