// Processes over the Win32 API: `system` runs the system's own command interpreter. What
// holds on both systems is in platform/processes_test.cpp, which also gives this program its
// main (the program is the child those tests start).
#include "platform/windows/processes_win32.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/windows/files_win32.h"
#include "platform/windows/wide_text.h"
#include "platform/windows_profile.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {
namespace {

// The system's cmd.exe, found through %COMSPEC% or, without a usable one, the search path.
TEST(Win32ProcessesTest, SystemCommandRunsInTheSystemsInterpreter) {
    const WindowsProfile profile;
    const auto files = MakeWin32FileSystem(profile);
    const auto processes = MakeWin32Processes(*files);
    EXPECT_EQ(processes->RunSystemCommand("exit 7"), 7);
    const auto comspec = files->GetEnvironmentVariable("ComSpec");
    const std::string none = files->GetTempPath() + "nestora-none.exe";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ComSpec", ToWide(none).c_str()));
    EXPECT_EQ(processes->RunSystemCommand("exit 3"), 3);
    ::SetEnvironmentVariableW(L"ComSpec", comspec ? ToWide(*comspec).c_str() : nullptr);
}

}  // namespace
}  // namespace platform
