/*
 * Checks in a temporary sandbox that a held file keeps the bytes it had when held, for reading,
 * starting, version reading and moving. Each test begins with a script at kHeldPath that records
 * its own name. Run starts a path as a process and returns the name written by whichever script
 * ran, so overwriting the disk file and then calling Run tells whether the held copy or the disk
 * file was started.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/processes.h"
#include "tests/support/temp_sandbox.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeldPath = "C:\\DownTmp\\setup.sh";

// A script that leaves its name in the sandbox's "ran.txt".
std::string ScriptNamed(const std::string& name) {
    // printf writes the bare name with no newline, so Run's result compares directly with the name
    // given.
    return "#!/bin/sh\nprintf '" + name + "' > \"$NESTORA_ROOT/ran.txt\"\n";
}

class HeldFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Disk(kHeldPath).parent_path());
        Write(kHeldPath, ScriptNamed("checked"));
    }

    FileSystem& files() { return *sandbox_.Context().files; }
    fs::path Disk(const std::string& path) { return files().ToNativePath(path); }
    void Write(const std::string& path, const std::string& text) {
        std::ofstream(Disk(path), std::ios::binary) << text;
    }
    static std::string ReadDisk(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Held(const HeldFile& file) {
        std::string bytes;
        EXPECT_TRUE(file.Read([&](const char* b, std::size_t n) { bytes.append(b, n); }));
        return bytes;
    }
    // Starts the path as a program, waits for it and tells which script ran.
    std::string Run(const std::string& path) {
        // With the old ran.txt gone, a start that ran no script reads as an empty string instead
        // of a stale name.
        fs::remove(sandbox_.Root() / "ran.txt");
        std::unique_ptr<Process> process;
        // The quotes keep the path as one command-line token.
        if (sandbox_.Context().processes->CreateProcess("\"" + path + "\"", process) !=
            win::ERROR_SUCCESS)
            return "not started";
        process->Wait(win::INFINITE);
        return ReadDisk(sandbox_.Root() / "ran.txt");
    }

    nestora_test::TempSandbox sandbox_;
};

// Linux cannot refuse the same user a change of the file, so what was held is what is read and
// started, however the file on disk changes in the meantime.
TEST_F(HeldFileTest, ReadsAndStartsTheHeldBytesWhateverHappensOnDisk) {
    const std::unique_ptr<HeldFile> held = HoldFile(files(), kHeldPath);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Path(), kHeldPath);

    // Overwriting in place changes the disk file but not the sealed copy.
    Write(kHeldPath, ScriptNamed("written over"));
    EXPECT_EQ(Held(*held), ScriptNamed("checked"));
    EXPECT_EQ(Run(kHeldPath), "checked");

    Write("C:\\DownTmp\\other.sh", ScriptNamed("renamed over"));
    // A rename puts a different file at the path; the hold still answers for that path.
    fs::rename(Disk("C:\\DownTmp\\other.sh"), Disk(kHeldPath));
    EXPECT_EQ(Held(*held), ScriptNamed("checked"));
    EXPECT_EQ(Run("c:\\downtmp\\SETUP.SH"), "checked") << "the path in any case";

    Write("C:\\DownTmp\\unheld.sh", ScriptNamed("unheld"));
    EXPECT_EQ(Run("C:\\DownTmp\\unheld.sh"), "unheld") << "other files run as they are";
}

TEST_F(HeldFileTest, ReleasedFileStartsAsItIsOnDisk) {
    // The hold leaves the list at once, before the file is overwritten.
    HoldFile(files(), kHeldPath).reset();
    Write(kHeldPath, ScriptNamed("written over"));
    EXPECT_EQ(Run(kHeldPath), "written over");
}

TEST_F(HeldFileTest, MovePutsTheHeldBytesInPlaceAndKeepsThemHeld) {
    const std::string target = "C:\\DownTmp\\control.dll";
    Write(target, "NESTORA-CONTROL 1\nmachine=x86\nversion=1.0.0.1\n");
    const std::unique_ptr<HeldFile> held = HoldFile(files(), kHeldPath);
    ASSERT_TRUE(held);
    Write(kHeldPath, ScriptNamed("written over"));

    ASSERT_TRUE(held->MoveTo(target));
    EXPECT_EQ(held->Path(), target);
    EXPECT_FALSE(fs::exists(Disk(kHeldPath)));
    EXPECT_EQ(ReadDisk(Disk(target)), ScriptNamed("checked"));
    Write(target, ScriptNamed("written over"));
    EXPECT_EQ(Run(target), "checked");
    // MoveTo removed the old path and the hold now matches only the target.
    EXPECT_EQ(Run(kHeldPath), "not started") << "nothing is held there any more";

    // Renaming a file over a folder fails, so the hold keeps the target as its path.
    EXPECT_FALSE(held->MoveTo("C:\\DownTmp")) << "a folder is not replaced";
    EXPECT_EQ(held->Path(), target);
}

TEST_F(HeldFileTest, VersionIsReadFromTheHeldBytes) {
    Write(kHeldPath, "NESTORA-CONTROL 1\nmachine=x86\nversion=1.0.0.2\n");
    const std::unique_ptr<HeldFile> held = HoldFile(files(), kHeldPath);
    ASSERT_TRUE(held);
    Write(kHeldPath, "<html>portal</html>");
    VsFixedFileInfo info;
    ASSERT_TRUE(ReadFileVersion(files(), *held, info));
    EXPECT_EQ(info.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(info.dwFileVersionLS, 0x00000002u);
}

TEST_F(HeldFileTest, MissingFilesAndFoldersCannotBeHeld) {
    EXPECT_FALSE(HoldFile(files(), "C:\\DownTmp\\missing.exe"));
    // The folder fails with EISDIR, which ErrorOf turns into access denied.
    EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(win::ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(HoldFile(files(), "C:\\DownTmp"));
    EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(win::ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace platform
