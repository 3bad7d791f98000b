/*
 * Builds shell command lines for the build's programs, runs them through popen and sets the
 * variables that a windowed run needs. ShellQuote guards every path and argument placed into a
 * command.
 */
#include "tests/support/shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace nestora_test {

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        // A single quote ends the quoted text, adds an escaped quote and reopens it, so it's
        // becomes 'it'\''s'.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::filesystem::path BinDir() {
    if (const char* binDir = std::getenv("NESTORA_BIN_DIR"); binDir && *binDir)
        return binDir;
    std::error_code error;
    // Without the variable this is the folder of the running executable; a failed read leaves an
    // empty path.
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

std::filesystem::path SourceDir() {
    if (const char* sourceDir = std::getenv("NESTORA_SOURCE_DIR"); sourceDir && *sourceDir)
        return sourceDir;
    return NESTORA_SOURCE_DIR_AT_BUILD;
}

RunResult RunShell(const std::string& command) {
    RunResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    // Only standard output comes through the pipe; standard error reaches it only when the command
    // redirects it.
    for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, read);
    const int status = ::pclose(pipe);
    // A command killed by a signal gives -1, the same as one that could not start.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ProgramEnvironment(const std::filesystem::path& root, const std::string& bankHost) {
    // Meant as the prefix of a command line; the answering variables are set to empty for that one
    // run.
    return "NESTORA_ROOT=" + ShellQuote(root.string()) + " NESTORA_BANK_HOST=" + bankHost +
           " NESTORA_MODE= NESTORA_ANSWER= NESTORA_USER_TYPE= NESTORA_JSON= ";
}

void SetWindowProgramEnvironment(const std::filesystem::path& root, const std::string& bankHost,
                                 const std::string& display, const char* testScript) {
    const std::string home = (root / "home").string();
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("NESTORA_ROOT", root.c_str(), 1);
    ::setenv("NESTORA_BANK_HOST", bankHost.c_str(), 1);
    ::setenv("NESTORA_TEST_SCRIPT", testScript, 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    // Unsetting WAYLAND_DISPLAY leaves DISPLAY as the only display named to the program.
    for (const char* name :
         {"NESTORA_MODE", "NESTORA_ANSWER", "NESTORA_USER_TYPE", "NESTORA_JSON", "WAYLAND_DISPLAY"})
        ::unsetenv(name);
}

}  // namespace nestora_test
