#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/process_environment.h"
#include "platform/windows/console_stream_win32.h"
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

enum ConsoleAnswer { kInputIsTerminal = 1 };

// The second process: what it finds about its console.
int DescribeConsole() {
    return StandardInputIsTerminal() ? kInputIsTerminal : 0;
}
const test::ChildRole describeConsole(L"describe-console", DescribeConsole);

constexpr char kChinese[] = "\xE6\xB1\x80\xE5\xB2\x9A\xE9\x93\xB6\xE8\xA1\x8C ok";  // 汀岚银行 ok
constexpr wchar_t kChineseWide[] = L"\u6C40\u5C9A\u94F6\u884C ok";

enum ChineseAnswer { kCodePageKept = 1, kConsoleShowsText = 2, kWritten = 4 };

// The text the console shows from its first cell on, the blanks at the end left out.
std::wstring ConsoleText() {
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    std::wstring text(80, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(console, text.data(), static_cast<DWORD>(text.size()), {0, 0},
                                &read);
    CloseHandle(console);
    text.resize(read);
    return text.substr(0, text.find_last_not_of(L' ') + 1);
}

// The second process: prints Chinese text through std::cout, split inside a character, on a
// console whose code page is 437 or to a pipe, and tells what became of the code page and of
// the text.
int PrintChinese() {
    DWORD mode = 0;
    const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != FALSE;
    if (console)
        SetConsoleOutputCP(437);
    const UINT codePage = GetConsoleOutputCP();
    UseUtf8ConsoleOutput();
    const std::string text = kChinese;
    std::cout << text.substr(0, 4) << std::flush;
    std::cout << text.substr(4) << std::flush;
    int answer = std::cout.good() ? kWritten : 0;
    if (GetConsoleOutputCP() == codePage)
        answer |= kCodePageKept;
    if (console && ConsoleText() == kChineseWide)
        answer |= kConsoleShowsText;
    return answer;
}
const test::ChildRole printChinese(L"print-chinese", PrintChinese);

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
              static_cast<DWORD>(kInputIsTerminal));
}

// A console gets the text as characters and keeps the code page its user chose; a pipe gets
// the UTF-8 bytes.
TEST(Win32ProcessEnvironment, ChineseOutputReachesConsoleAndPipeWithTheCodePageKept) {
    const test::ChildResult console =
        test::RunChild(L"print-chinese", {}, test::ChildConsole::NewConsole);
    EXPECT_EQ(console.exitCode, static_cast<DWORD>(kWritten | kCodePageKept | kConsoleShowsText));
    const test::ChildResult pipe = test::RunChild(L"print-chinese");
    EXPECT_EQ(pipe.exitCode, static_cast<DWORD>(kWritten | kCodePageKept));
    EXPECT_EQ(pipe.output, kChinese);
}

TEST(Win32ConsoleText, WholeUtf8SequencesAreWrittenAndACutOneWaits) {
    const struct {
        std::string text;
        size_t whole;
    } cases[] =
        {
            {"", 0},          {"ab", 2},    {"a\xE6\xB1\x80", 4}, {"a\xE6\xB1", 1},
            {"a\xE6", 1},     {"a\xC3", 1}, {"\xF0\x9F\x98", 0},  {"\xF0\x9F\x98\x80", 4},
            {"a\x80\x80", 3},  // no sequence starts there: written as it is
            {"a\xFF", 2},
        };
    for (const auto& c : cases)
        EXPECT_EQ(WholeUtf8Length(c.text), c.whole) << ::testing::PrintToString(c.text);
}

}  // namespace
}  // namespace platform
