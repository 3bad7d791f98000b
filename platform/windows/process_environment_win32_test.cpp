#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/process_environment.h"
#include "platform/windows/test_child_process.h"

namespace platform {
namespace {

// The second process: prints each argument it was given on a line of its own.
int PrintArguments() {
    for (const std::string& argument : ProgramArguments(0, nullptr))
        std::cout << argument << "\n";
    return 0;
}
const test::ChildRole printArguments(L"print-arguments", PrintArguments);

enum ConsoleAnswer { kInputIsTerminal = 1, kOutputIsUtf8 = 2 };

// The second process: what it finds about its console.
int DescribeConsole() {
    int answer = StandardInputIsTerminal() ? kInputIsTerminal : 0;
    UseUtf8ConsoleOutput();
    if (GetConsoleOutputCP() == CP_UTF8)
        answer |= kOutputIsUtf8;
    return answer;
}
const test::ChildRole describeConsole(L"describe-console", DescribeConsole);

// The second process: prints a variable of the environment it inherited.
int PrintInheritedVariable() {
    std::wstring value(256, L'\0');
    value.resize(GetEnvironmentVariableW(L"NESTORA_INHERITED", value.data(), value.size()));
    std::cout << FromWide(value);
    return 0;
}
const test::ChildRole printInheritedVariable(L"print-inherited-variable", PrintInheritedVariable);

TEST(Win32ProcessEnvironment, ArgumentsComeAsUtf8FromTheWideCommandLine) {
    const test::ChildResult child = test::RunChild(
        L"print-arguments", L"/update \"\u6C40\u5C9A \u94F6\u884C\" \"say \\\"hi\\\"\" --x=\u00E9");
    ASSERT_EQ(child.exitCode, 0u);
    EXPECT_EQ(child.output,
              "--child=print-arguments\n/update\n\xE6\xB1\x80\xE5\xB2\x9A "
              "\xE9\x93\xB6\xE8\xA1\x8C\nsay \"hi\"\n--x=\xC3\xA9\n");
}

TEST(Win32ProcessEnvironment, VariablesReachGetenvAndThePrograms) {
    ASSERT_TRUE(SetProcessEnvironmentVariable("NESTORA_INHERITED", "\xE6\xB1\x80 yes"));
    const char* seen = std::getenv("NESTORA_INHERITED");
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(std::string(seen).ends_with(" yes")) << seen;
    EXPECT_EQ(ProcessEnvironmentVariable("NESTORA_INHERITED"), "\xE6\xB1\x80 yes");
    EXPECT_EQ(ProcessEnvironmentVariable("NESTORA_NEVER_SET"), "");
    EXPECT_EQ(test::RunChild(L"print-inherited-variable").output, "\xE6\xB1\x80 yes");

    ASSERT_TRUE(SetProcessEnvironmentVariable("NESTORA_INHERITED", ""));
    wchar_t buffer[8] = {L'x'};
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetEnvironmentVariableW(L"NESTORA_INHERITED", buffer, 8), 0u);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "empty, not removed";
}

TEST(Win32ProcessEnvironment, ConsoleInputIsATerminalAndPipedInputIsNot) {
    EXPECT_EQ(test::RunChild(L"describe-console").exitCode, 0u);
    EXPECT_EQ(test::RunChild(L"describe-console", {}, test::ChildConsole::NewConsole).exitCode,
              static_cast<DWORD>(kInputIsTerminal | kOutputIsUtf8));
}

}  // namespace
}  // namespace platform
