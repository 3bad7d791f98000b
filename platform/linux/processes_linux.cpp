/*
 * Starts programs inside a Windows-like sandbox on Linux. A command line or a file name is
 * resolved with Windows search rules to a Linux file, which is then classified as an ELF binary, a
 * "#!" script, or one of the sandbox's own commands that the command tool runs. CreateProcess
 * tries each possible program name of an unquoted command line in turn; FindProgram maps Windows
 * paths through FileSystem, and Start builds a SpawnRequest with the argument list and the
 * environment overrides the children need before handing it to StartChildProcess. Start errors in
 * errno form are turned into Windows error codes.
 */
#include "platform/linux/processes_linux.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/linux/held_file_linux.h"
#include "platform/linux/processes_linux_spawn.h"
#include "platform/text.h"
#include "platform/windows_profile.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The sandbox's own commands, run by the command tool under their own name.
constexpr std::string_view kToolNames[] = {"regsvr32", "reg", "cmd"};

// Tool is a sandbox command run by the command tool, Binary an ELF file, and Script a "#!" file
// run through its interpreter.
enum class ProgramKind { Tool, Binary, Script };

// Filled in by FindProgram and consumed by Start; which fields matter depends on kind.
struct Program {
    ProgramKind kind = ProgramKind::Binary;
    fs::path file;                         // Binary, Script
    std::string tool;                      // Tool: its name
    std::string bits;                      // Tool: "32" or "64"
    std::vector<std::string> interpreter;  // Script: the "#!" program and its argument
    bool runFromCopy = false;              // Binary without the execute permission
};

// A possible program name of an unquoted command line and the text after it.
struct Candidate {
    std::string name;
    // Points into the command line given to ProgramCandidates and is valid only as long as that
    // text.
    std::string_view rest;
};

// Only space and tab count, both for command lines and for "#!" lines.
bool IsInterpreterLineBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimLeadingBlanks(std::string_view text) {
    while (!text.empty() && IsInterpreterLineBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view FinalComponent(std::string_view path) {
    // Backslash, slash and colon all separate, so "C:a.exe" gives "a.exe" and "dir\" gives an
    // empty text.
    const size_t separator = path.find_last_of("\\/:");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool HasFolder(std::string_view name) {
    // A drive colon counts too, so "C:x" is treated as a path and not searched for.
    return name.find_first_of("\\/:") != std::string_view::npos;
}

// A name without extension gets ".exe"; a name ending in a period has none and keeps none.
std::string WithDefaultExtension(std::string_view name) {
    std::string result(name);
    const std::string_view last = FinalComponent(name);
    // "notepad" becomes "notepad.exe", "tool." becomes "tool", "x.txt" stays as it is, and
    // "a.b\tool" becomes "a.b\tool.exe", because only the final component is looked at.
    if (last.ends_with('.')) {
        result.pop_back();
    } else if (last.find('.') == std::string_view::npos) {
        result += ".exe";
    }
    return result;
}

// "regsvr32" for "REGSVR32.EXE"; empty for any other program.
std::string ToolNameOf(std::string_view name) {
    // For "C:\Windows\System32\REG.EXE" the result is "reg"; "reg.com" gives an empty text,
    // because only ".exe" counts.
    std::string last = AsciiLower(FinalComponent(name));
    if (!last.ends_with(".exe"))
        return {};
    last.resize(last.size() - 4);
    for (const std::string_view tool : kToolNames) {
        if (last == tool)
            return last;
    }
    return {};
}

// Without quotes, every blank may end the program name: "C:\Program Files\a b.exe" is tried
// as "C:\Program", "C:\Program Files\a" and the whole, as CreateProcessW does.
std::vector<Candidate> ProgramCandidates(std::string_view commandLine) {
    const std::string_view text = TrimLeadingBlanks(commandLine);
    if (text.empty())
        return {};
    // A quoted name is the only candidate; ProgramToken takes it and the text after it.
    if (text.front() == '"') {
        std::string_view rest;
        std::string name = ProgramToken(text, &rest);
        return {{std::move(name), rest}};
    }
    std::vector<Candidate> candidates;
    size_t position = 0;
    while (true) {
        // For "a b  c" the candidates are "a" with rest "b  c", "a b" with rest "c", and "a b  c"
        // with an empty rest. Trailing blanks never join a candidate, so "a " yields only "a".
        const size_t blank = text.find_first_of(" \t", position);
        if (blank == std::string_view::npos) {
            candidates.push_back({std::string(text), {}});
            break;
        }
        candidates.push_back(
            {std::string(text.substr(0, blank)), TrimLeadingBlanks(text.substr(blank))});
        position = text.find_first_not_of(" \t", blank);
        if (position == std::string_view::npos)
            break;
    }
    return candidates;
}

bool IsProgramExtension(std::string_view file) {
    // ShellExecute uses this to tell a document, for which no association exists, from a program
    // that cannot run.
    const std::string last = AsciiLower(FinalComponent(file));
    return last.ends_with(".exe") || last.ends_with(".com") || last.find('.') == std::string::npos;
}

win::LONG MissingProgramError(const fs::path& file) {
    std::error_code error;
    // As on Windows, a missing file in an existing folder is told apart from a missing folder;
    // CreateProcess goes on to the next candidate after either.
    return fs::is_directory(file.parent_path(), error) ? win::ERROR_FILE_NOT_FOUND
                                                       : win::ERROR_PATH_NOT_FOUND;
}

// The "#!" line: the interpreter and at most one argument, as the Linux kernel reads it.
std::vector<std::string> ParseInterpreterLine(std::string_view head) {
    // The two "#!" bytes are skipped and the line runs to the first newline, or to the end of the
    // bytes read when none is there.
    std::string_view line =
        head.substr(2, head.find('\n') == std::string_view::npos ? std::string_view::npos
                                                                 : head.find('\n') - 2);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    line = TrimLeadingBlanks(line);
    // For "#!/usr/bin/env python3 -u" the result is "/usr/bin/env" and the single argument
    // "python3 -u": everything after the first blank stays one argument, trailing blanks removed.
    const size_t blank = line.find_first_of(" \t");
    std::vector<std::string> interpreter = {std::string(line.substr(0, blank))};
    if (blank != std::string_view::npos) {
        std::string_view argument = TrimLeadingBlanks(line.substr(blank));
        while (!argument.empty() && IsInterpreterLineBlank(argument.back()))
            argument.remove_suffix(1);
        if (!argument.empty())
            interpreter.emplace_back(argument);
    }
    // A "#!" with no interpreter after it yields nothing, which the caller reports as a bad
    // format.
    if (interpreter.front().empty())
        return {};
    return interpreter;
}

// What kind of program the file is: a Linux binary or script runs; anything else (a Windows
// image, a control file, a document) is not a program this system can start. A file this
// process holds runs as the bytes that were held.
win::LONG ClassifyProgramFile(const fs::path& path, Program& program) {
    // When HeldCopyOf has a copy for the path, that copy is what gets classified and what
    // program.file names.
    const fs::path file = HeldCopyOf(path).value_or(path);
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    // A status error leaves a status that does not exist, so an unreadable path is reported as
    // missing.
    if (!fs::exists(status))
        return MissingProgramError(file);
    if (fs::is_directory(status))
        return win::ERROR_ACCESS_DENIED;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return win::ERROR_ACCESS_DENIED;
    // Only the first 256 bytes are read, so a longer "#!" line is cut there.
    char head[256] = {};
    in.read(head, sizeof head);
    const std::string_view text(head, static_cast<size_t>(in.gcount()));
    program.file = file;
    // The literal is split because a hex escape takes every hex digit that follows it, and "E"
    // would otherwise join it.
    if (text.starts_with("\x7f"
                         "ELF")) {
        program.kind = ProgramKind::Binary;
        // A binary that this process may not execute is marked runFromCopy, which Start passes on
        // in the SpawnRequest.
        program.runFromCopy = ::access(file.c_str(), X_OK) != 0;
        return win::ERROR_SUCCESS;
    }
    if (text.starts_with("#!")) {
        program.kind = ProgramKind::Script;
        program.interpreter = ParseInterpreterLine(text);
        return program.interpreter.empty() ? win::ERROR_BAD_EXE_FORMAT : win::ERROR_SUCCESS;
    }
    // Anything else, such as a Windows image or a text file, cannot be started here.
    return win::ERROR_BAD_EXE_FORMAT;
}

// Turns the errno from StartChildProcess into the Windows code a caller of CreateProcess expects.
win::LONG ErrorFromStart(int error, ProgramKind kind) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            // The file was there; a missing interpreter or loader makes it unrunnable.
            return kind == ProgramKind::Tool ? win::ERROR_FILE_NOT_FOUND
                                             : win::ERROR_BAD_EXE_FORMAT;
        case EACCES:
        case EPERM:
        // ETXTBSY means the file is open for writing.
        case ETXTBSY:
            return win::ERROR_ACCESS_DENIED;
        case ENOMEM:
        case EAGAIN:
            return win::ERROR_NOT_ENOUGH_MEMORY;
        case E2BIG:
            // An argument list or environment too large to start is reported like an overlong
            // command line.
            return win::ERROR_FILENAME_EXCED_RANGE;
        default:
            return win::ERROR_BAD_EXE_FORMAT;
    }
}

// Holds references to files_ and profile_, so both must outlive this object.
class LinuxProcesses final : public Processes {
public:
    LinuxProcesses(FileSystem& files, const WindowsProfile& profile, fs::path sandboxRoot,
                   fs::path commandTool)
        : files_(files),
          profile_(profile),
          sandboxRoot_(std::move(sandboxRoot)),
          commandTool_(std::move(commandTool)) {}

    win::LONG CreateProcess(std::string_view commandLine,
                            std::unique_ptr<Process>& process) override {
        process.reset();
        // The length is counted in UTF-16 units, the way Windows counts a command line.
        if (Utf8ToUtf16(commandLine).size() > kMaxCommandLineChars) {
            return win::ERROR_FILENAME_EXCED_RANGE;
        }
        const std::vector<Candidate> candidates = ProgramCandidates(commandLine);
        if (candidates.empty())
            return win::ERROR_INVALID_PARAMETER;
        win::LONG firstError = win::ERROR_SUCCESS;
        // For "C:\Program Files\a b.exe" the candidates are tried in order. The first one found is
        // started; one that is found but cannot run ends the search with its error; when none is
        // found, the first candidate's not-found error is returned.
        for (const Candidate& candidate : candidates) {
            Program program;
            const win::LONG result = FindProgram(candidate.name, program);
            if (result == win::ERROR_SUCCESS)
                return Start(program, candidate.rest, process);
            if (result != win::ERROR_FILE_NOT_FOUND && result != win::ERROR_PATH_NOT_FOUND) {
                return result;  // found, but it cannot run
            }
            if (firstError == win::ERROR_SUCCESS)
                firstError = result;
        }
        return firstError;
    }

    win::LONG ShellExecute(std::string_view file, std::string_view parameters,
                           std::unique_ptr<Process>& process) override {
        process.reset();
        Program program;
        const win::LONG result = FindProgram(file, program);
        // A text file such as "readme.txt" is classified as a bad format; since ".txt" is no
        // program extension, it is reported as having no association, while a Windows "setup.exe"
        // keeps the bad format error.
        if (result == win::ERROR_BAD_EXE_FORMAT && !IsProgramExtension(file)) {
            return win::ERROR_NO_ASSOCIATION;
        }
        if (result != win::ERROR_SUCCESS)
            return result;
        return Start(program, TrimLeadingBlanks(parameters), process);
    }

    bool Snapshot(std::vector<ProcessEntry>& entries) override {
        return ReadProcessSnapshot(entries);
    }

    bool GetProcessCreationTime(win::DWORD processId, std::uint64_t& creationTime) override {
        return ReadProcessStartTime(processId, creationTime);
    }

    // The command runs like C's system(): through ComSpec if that starts, otherwise through
    // cmd.exe, with "/c" in front. The result is -1 when nothing starts or the wait fails, and
    // otherwise the exit code.
    int RunSystemCommand(std::string_view command) override {
        const std::string arguments = "/c " + std::string(command);
        std::unique_ptr<Process> process;
        const auto comspec = files_.GetEnvironmentVariable("ComSpec");
        if (!comspec || !StartByName(*comspec, arguments, process)) {
            if (!StartByName("cmd.exe", arguments, process))
                return -1;
        }
        if (process->Wait(win::INFINITE) != win::WAIT_OBJECT_0)
            return -1;
        return static_cast<int>(process->ExitCode());
    }

private:
    bool StartByName(std::string_view name, std::string_view arguments,
                     std::unique_ptr<Process>& process) {
        Program program;
        return FindProgram(name, program) == win::ERROR_SUCCESS &&
               Start(program, arguments, process) == win::ERROR_SUCCESS;
    }

    // "notepad" is searched for as a bare name; "C:\tools\x" is first looked up as
    // "C:\tools\x.exe" and, when that does not exist, as written if that is a regular file.
    win::LONG FindProgram(std::string_view written, Program& program) const {
        if (written.empty())
            return win::ERROR_FILE_NOT_FOUND;
        const std::string name = WithDefaultExtension(written);
        if (!HasFolder(name))
            return FindBareName(name, program);
        fs::path file = files_.ToNativePath(AbsoluteWindowsPath(name));
        // An empty native path means the Windows path has no Linux counterpart.
        if (file.empty())
            return win::ERROR_PATH_NOT_FOUND;
        // Linux programs carry no extension (the program itself among them): a full path
        // written without one names such a file when no ".exe" file is there.
        if (std::error_code error; !fs::exists(file, error) && name != written) {
            const fs::path asWritten = files_.ToNativePath(AbsoluteWindowsPath(written));
            if (!asWritten.empty() && fs::is_regular_file(asWritten, error))
                file = asWritten;
        }
        // The tool name is taken from the ".exe" form, and it counts as the tool only inside
        // System32 or SysWOW64 of the system root; elsewhere a "reg.exe" is an ordinary file.
        if (const std::string tool = ToolNameOf(name); !tool.empty()) {
            if (const std::string bits = SystemFolderBits(file.parent_path()); !bits.empty()) {
                program = Program{ProgramKind::Tool, {}, tool, bits, {}, false};
                return win::ERROR_SUCCESS;
            }
        }
        return ClassifyProgramFile(file, program);
    }

    // The sandbox's commands answer to their bare names wherever the search would look;
    // other names are searched in the program's folder, the current folder, System32 (seen
    // through the calling thread's redirection), System, Windows and the PATH.
    win::LONG FindBareName(const std::string& name, Program& program) const {
        if (const std::string tool = ToolNameOf(name); !tool.empty()) {
            // The bits are "32" while the calling thread's WOW64 redirection is on, and the
            // profile's native bits otherwise.
            const std::string bits = files_.IsWow64FsRedirectionEnabled() ? "32" : NativeBits();
            program = Program{ProgramKind::Tool, {}, tool, bits, {}, false};
            return win::ERROR_SUCCESS;
        }
        // The first folder holding a regular file of that name wins, even when that file turns out
        // not to run.
        for (const std::string& folder : SearchFolders()) {
            const fs::path file = files_.ToNativePath(folder + "\\" + name);
            std::error_code error;
            if (!file.empty() && fs::is_regular_file(file, error)) {
                return ClassifyProgramFile(file, program);
            }
        }
        return win::ERROR_FILE_NOT_FOUND;
    }

    std::vector<std::string> SearchFolders() const {
        const std::string windows = SystemRoot();
        const std::string module = files_.GetModuleFileName();
        // The program's folder is the module file name up to its last backslash; with no backslash
        // the whole name is used.
        std::vector<std::string> folders = {module.substr(0, module.find_last_of('\\')),
                                            CurrentFolder(), windows + "\\System32",
                                            windows + "\\System", windows};
        const std::string path = files_.GetEnvironmentVariable("Path").value_or("");
        size_t start = 0;
        // Path is split at semicolons, quotes are removed and empty entries are skipped:
        // "C:\a;;\"C:\b c\"" adds "C:\a" and "C:\b c".
        while (start <= path.size()) {
            const size_t end = std::min(path.find(';', start), path.size());
            std::string folder = path.substr(start, end - start);
            std::erase(folder, '"');
            if (!folder.empty())
                folders.push_back(std::move(folder));
            start = end + 1;
        }
        return folders;
    }

    // "64" for the native System32, "32" for SysWOW64 (System32 seen by a 32-bit program);
    // empty for any other folder.
    std::string SystemFolderBits(const fs::path& linuxFolder) const {
        const fs::path windows = files_.ToNativePath(SystemRoot());
        // The parent folder must equal the system root mapped to Linux, compared without regard to
        // case after lexical normalisation.
        if (windows.empty() ||
            !EqualsIgnoreCase(linuxFolder.parent_path().lexically_normal().string(),
                              windows.lexically_normal().string())) {
            return {};
        }
        const std::string folder = linuxFolder.filename().string();
        if (EqualsIgnoreCase(folder, "System32"))
            return NativeBits();
        // SysWOW64 counts only on a 64-bit profile.
        if (EqualsIgnoreCase(folder, "SysWOW64") && profile_.Is64Bit())
            return "32";
        return {};
    }

    std::string NativeBits() const { return profile_.Is64Bit() ? "64" : "32"; }

    std::string SystemRoot() const {
        // "C:\Windows" is used when SystemRoot is not set.
        return files_.GetEnvironmentVariable("SystemRoot").value_or("C:\\Windows");
    }

    std::string CurrentFolder() const {
        std::error_code error;
        const fs::path current = fs::current_path(error);
        // "C:\" stands in when the current folder cannot be read.
        return error ? std::string("C:\\") : files_.ToWindowsPath(current);
    }

    // A path relative to the current folder or drive made absolute.
    std::string AbsoluteWindowsPath(std::string_view name) const {
        // "D:x.exe" becomes "D:\x.exe"; with the current folder "C:\work", "\tools\x.exe" becomes
        // "C:\tools\x.exe" and "x.exe" becomes "C:\work\x.exe".
        const bool hasDrive = name.size() >= 2 && name[1] == ':';
        if (hasDrive) {
            const bool rooted = name.size() >= 3 && (name[2] == '\\' || name[2] == '/');
            return rooted ? std::string(name)
                          : std::string(name.substr(0, 2)) + "\\" + std::string(name.substr(2));
        }
        const std::string current = CurrentFolder();
        if (name.starts_with('\\') || name.starts_with('/')) {
            return current.substr(0, 2) + std::string(name);
        }
        return current + (current.ends_with('\\') ? "" : "\\") + std::string(name);
    }

    win::LONG Start(const Program& program, std::string_view arguments,
                    std::unique_ptr<Process>& process) {
        SpawnRequest request;
        // Every child gets the sandbox root and the command tool in its environment, so programs
        // it starts in turn can find both.
        std::vector<std::string> overrides = {
            std::string(kSandboxRootVariable) + "=" + sandboxRoot_.string(),
            std::string(kCommandToolVariable) + "=" + commandTool_.string()};
        switch (program.kind) {
            case ProgramKind::Tool:
                request.executable = commandTool_;
                request.argv = {commandTool_.string(), program.tool};
                // The tool learns through this variable whether it acts as a 32-bit or a 64-bit
                // command.
                overrides.push_back(std::string(kProcessBitsVariable) + "=" + program.bits);
                break;
            case ProgramKind::Binary:
                request.executable = program.file;
                request.argv = {program.file.string()};
                request.runFromCopy = program.runFromCopy;
                break;
            case ProgramKind::Script:
                // Like the kernel, a script runs as its interpreter, the interpreter's argument,
                // the script's path and then the arguments given.
                request.executable = program.interpreter.front();
                request.argv = program.interpreter;
                request.argv.push_back(program.file.string());
                break;
        }
        // cmd reads its command line itself, as one text.
        if (program.kind == ProgramKind::Tool && program.tool == "cmd") {
            if (!arguments.empty())
                request.argv.emplace_back(arguments);
        } else {
            // Every other program gets its arguments split by SplitArguments into separate argv
            // entries.
            for (std::string& argument : SplitArguments(arguments)) {
                request.argv.push_back(std::move(argument));
            }
        }
        request.environment = EnvironmentWith(overrides);
        // A nonzero result is an errno value, turned into a Windows code according to the
        // program's kind.
        if (const int error = StartChildProcess(request, process); error != 0) {
            return ErrorFromStart(error, program.kind);
        }
        return win::ERROR_SUCCESS;
    }

    FileSystem& files_;
    const WindowsProfile& profile_;
    const fs::path sandboxRoot_;
    const fs::path commandTool_;
};

}  // namespace

fs::path DefaultCommandToolPath() {
    // The command tool named in the environment wins when set and not empty.
    if (const char* tool = std::getenv(kCommandToolVariable); tool && *tool)
        return tool;
    std::error_code error;
    // Otherwise the tool is looked for beside this executable, found through /proc/self/exe, or in
    // the current folder when that link cannot be read.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return (error ? fs::path(".") : self.parent_path()) / "nestora-win";
}

std::unique_ptr<Processes> MakeLinuxProcesses(FileSystem& files, const WindowsProfile& profile,
                                              const fs::path& sandboxRoot,
                                              const fs::path& commandTool) {
    // The files and the profile are only referenced and must outlive the returned object.
    return std::make_unique<LinuxProcesses>(files, profile, sandboxRoot, commandTool);
}

}  // namespace platform
