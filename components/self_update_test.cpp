#include "components/self_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "components/file_checks.h"
#include "components/test_files.h"
#include "config/check_config.h"
#include "platform/files.h"
#include "tests/support/bank_server.h"
#include "tests/support/temp_sandbox.h"

namespace components {
namespace {

namespace fs = std::filesystem;
using testing::WriteSandboxFile;

// The download sits in DownTmp under the same file name as the program, so each replacement test
// moves a file between two folders.
constexpr const char* kProgram = "C:\\Program Files\\Bank\\Nestora.exe";
constexpr const char* kDownload = "C:\\DownTmp\\Nestora.exe";

std::string Upper(std::string text) {
    // The cast to unsigned char keeps std::toupper defined for bytes above 127.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

class SelfUpdateFiles : public ::testing::Test {
protected:
    platform::Context& Context() { return sandbox_.Context(); }
    platform::FileSystem& Files() { return *Context().files; }
    std::string Read(const std::string& path) {
        std::string bytes;
        // "<missing>" tells an absent file apart from an empty one in the EXPECT_EQ messages.
        return Files().ReadFile(path, bytes) ? bytes : "<missing>";
    }

    nestora_test::TempSandbox sandbox_;
};

TEST_F(SelfUpdateFiles, UpdateIsNeededWhenTheProgramIsOlderOrDiffers) {
    WriteSandboxFile(Context(), kProgram,
                     testing::ControlText("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", {1, 0, 0, 4}));
    const std::string digest = FileMd5Hex(Files(), kProgram);
    // An MD5 in hex has 32 characters; without this check, a failed digest would make the digest
    // cases compare meaningless values.
    ASSERT_EQ(digest.size(), 32u);
    const struct {
        const char* name;
        std::string version;
        std::string md5;
        bool needed;
    } cases[] = {
        {"neither version nor digest", "", "", false},
        {"same version", "1.0.0.4", "", false},
        {"older required version", "1.0.0.3", "", false},
        {"newer version", "1.0.0.5", "", true},
        {"same digest", "", digest, false},
        {"same digest in capitals", "", Upper(digest), false},
        {"other digest", "", std::string(32, '0'), true},
        {"same version, other digest", "1.0.0.4", std::string(32, '0'), true},
    };
    for (const auto& c : cases) {
        config::AppInfo app;
        app.version = c.version;
        app.md5 = c.md5;
        EXPECT_EQ(IsUpdateNeeded(Files(), kProgram, app), c.needed) << c.name;
    }
    config::AppInfo app;
    app.version = "1.0.0.1";
    // A missing program file with a version counts as behind.
    EXPECT_TRUE(IsUpdateNeeded(Files(), "C:\\Program Files\\Bank\\Missing.exe", app));
}

TEST_F(SelfUpdateFiles, ReplacesTheProgramAndRemovesTheOldCopy) {
    WriteSandboxFile(Context(), kProgram, "old program");
    WriteSandboxFile(Context(), kDownload, "new program");
    EXPECT_TRUE(ReplaceProgramFile(Files(), kProgram, kDownload));
    EXPECT_EQ(Read(kProgram), "new program");
    EXPECT_FALSE(Files().PathFileExists(kDownload));
    EXPECT_FALSE(Files().PathFileExists(OldProgramPath(kProgram)));
    // No pending moves means the old copy was deleted at once rather than registered for the next
    // system start.
    EXPECT_TRUE(Files().GetPendingMoves().empty());
}

TEST_F(SelfUpdateFiles, MissingProgramFileIsCopiedWithoutRegisteringAnything) {
    WriteSandboxFile(Context(), kDownload, "new program");
    // Only the folder exists, so the copy has a place to land with no program to move aside.
    fs::create_directories(Files().ToNativePath("C:\\Program Files\\Bank"));
    EXPECT_TRUE(ReplaceProgramFile(Files(), kProgram, kDownload));
    EXPECT_EQ(Read(kProgram), "new program");
    EXPECT_FALSE(Files().PathFileExists(kDownload));
    EXPECT_TRUE(Files().GetPendingMoves().empty());
}

TEST_F(SelfUpdateFiles, FailedCopyPutsTheProgramBackAndRegistersTheReplacement) {
    WriteSandboxFile(Context(), kProgram, "old program");
    // kDownload was never written, so the copy fails after the program was moved aside; this path
    // has to restore it.
    EXPECT_FALSE(ReplaceProgramFile(Files(), kProgram, kDownload));  // the download is gone
    EXPECT_EQ(Read(kProgram), "old program");
    EXPECT_FALSE(Files().PathFileExists(OldProgramPath(kProgram)));
    const std::vector<platform::PendingMove> expected = {{kDownload, kProgram, false}};
    EXPECT_EQ(Files().GetPendingMoves(), expected);
}

TEST_F(SelfUpdateFiles, ProgramThatCannotBeMovedAsideStaysAndTheReplacementWaits) {
    WriteSandboxFile(Context(), kProgram, "old program");
    WriteSandboxFile(Context(), kDownload, "new program");
    // A folder in the old copy's place can be neither deleted as a file nor replaced.
    WriteSandboxFile(Context(), OldProgramPath(kProgram) + "\\inside.txt", "x");
    // The existing program is kept, and the download stays where it is for the registered move.
    EXPECT_FALSE(ReplaceProgramFile(Files(), kProgram, kDownload));
    EXPECT_EQ(Read(kProgram), "old program");
    EXPECT_EQ(Read(kDownload), "new program");
    const std::vector<platform::PendingMove> expected = {{kDownload, kProgram, false}};
    EXPECT_EQ(Files().GetPendingMoves(), expected);
}

// Counts the updates the worker offers.
class OfferCounter : public UpdateOffer {
public:
    void OfferUpdate() override { ++offers; }
    int offers = 0;
};

class UpdateWorker : public nestora_test::WithBankServer<SelfUpdateFiles> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WithBankServer::SetUp());
        // Run points every download at kDownload, so its folder must exist before UpdateThread
        // writes there.
        fs::create_directories(Files().ToNativePath("C:\\DownTmp"));
        // The digest of what the server's /test/bytes?n=1000 answers.
        WriteSandboxFile(Context(), "C:\\expected.bin", Bytes(1000));
        // Hashing the same bytes the server answers keeps the expected digest out of the test's
        // source.
        servedDigest_ = FileMd5Hex(Files(), "C:\\expected.bin");
    }
    static std::string Bytes(int count) {
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<char>(i % 256));
        return bytes;
    }
    // Runs the worker; the number of updates it offered.
    int Run(config::AppInfo app) {
        config::CheckConfig config;
        // Every run downloads to the same file and uses a fresh CheckConfig, so a run can be
        // affected only by files an earlier run left behind.
        app.localPath = kDownload;
        config.appInfo = app;
        OfferCounter offer;
        UpdateThread(Context(), config, offer);
        // UpdateThread runs on the test thread, so every offer has been counted by the time it
        // returns.
        return offer.offers;
    }

    std::string servedDigest_;
};

TEST_F(UpdateWorker, NothingHappensWithoutVersionAndDigest) {
    config::AppInfo app;
    app.remote = server_->HttpUrl("/test/bytes?n=1000");
    EXPECT_EQ(Run(app), 0);
    // With neither version nor digest no update is needed, so not even the download is attempted.
    EXPECT_FALSE(Files().PathFileExists(kDownload));
}

// The download must carry a version record that meets the configuration's version, by the
// comparison that found the program behind; a file that is no newer (a stale mirror, a
// portal's page) is a failed download: it is deleted and nothing is offered, so the same
// update cannot come back after every restart. The server's control file carries 1.0.0.1.
TEST_F(UpdateWorker, DownloadMustCarryTheConfiguredVersion) {
    const std::string control = server_->HttpUrl("/download/npvidera_svs_acx_tarvel.dll");
    const std::string bytes = server_->HttpUrl("/test/bytes?n=1000");
    const struct {
        const char* name;
        std::string remote;
        std::string installer;
        std::string version;
        int offers;
    } cases[] = {
        {"same version", control, "", "1.0.0.1", 1},
        {"newer than asked", control, "", "1.0.0.0", 1},
        {"older than asked", control, "", "1.0.0.2", 0},
        {"no version record", bytes, "", "99.0.0.0", 0},
        {"installer older than asked", "", control, "1.0.0.2", 0},
        {"installer with the version", "", control, "1.0.0.1", 1},
    };
    for (const auto& c : cases) {
        config::AppInfo app;
        app.version = c.version;
        app.remote = c.remote;
        app.installer = c.installer;
        EXPECT_EQ(Run(app), c.offers) << c.name;
        // A file is left exactly when an update was offered; every rejected download has to be
        // deleted.
        EXPECT_EQ(Files().PathFileExists(kDownload), c.offers == 1) << c.name;
        // Clearing the download keeps one case's file from being seen by the next.
        Files().DeleteFile(kDownload);
    }
}

TEST_F(UpdateWorker, DownloadMustHaveTheConfiguredDigestInEitherCase) {
    config::AppInfo app;
    app.remote = server_->HttpUrl("/test/bytes?n=1000");
    // The digest is given in capitals, so acceptance shows the comparison ignores case.
    app.md5 = Upper(servedDigest_);
    EXPECT_EQ(Run(app), 1);
    EXPECT_EQ(Read(kDownload), Bytes(1000));

    // The same bytes against a wrong digest are a failed download: nothing is offered and the file
    // is gone.
    app.md5 = std::string(32, 'a');
    EXPECT_EQ(Run(app), 0);
    EXPECT_FALSE(Files().PathFileExists(kDownload));
}

TEST_F(UpdateWorker, InstallerIsTakenInsteadOfTheProgramAndNotHeldToItsDigest) {
    config::AppInfo app;
    app.md5 = std::string(32, 'a');
    // The remote answers 404, so the one offer can only come from the installer, whose bytes do
    // not match md5.
    app.remote = server_->HttpUrl("/test/404");
    app.installer = server_->HttpUrl("/test/bytes?n=1000");
    EXPECT_EQ(Run(app), 1);
    EXPECT_EQ(Read(kDownload), Bytes(1000));
}

TEST_F(UpdateWorker, FailedDownloadShowsNothing) {
    config::AppInfo app;
    app.version = "99.0.0.0";
    app.remote = server_->HttpUrl("/test/404");
    // The version is far above anything served, but a 404 leaves nothing to offer.
    EXPECT_EQ(Run(app), 0);
}

// An update installer run around the program file: the installer is a script that notes
// whether the program file was still in its place while it ran, then writes what the test
// gives it there (nothing: it leaves the folder alone, as a cancelled installer does).
class UpdateInstaller : public SelfUpdateFiles {
protected:
    static constexpr const char* kInstaller = "C:\\DownTmp\\setup.sh";

    void SetUp() override {
        WriteSandboxFile(Context(), kProgram, Version(4));
        app_.version = "1.0.0.5";
        // These tests never fetch this address; RunUpdateInstaller only starts app_.localPath.
        app_.installer = "https://bank.example/setup.sh";
        app_.localPath = kInstaller;
    }
    static std::string Version(std::uint16_t last) {
        return testing::ControlText("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", {1, 0, 0, last});
    }
    void WriteInstaller(const std::string& installs) {
        const fs::path program = Files().ToNativePath(kProgram);
        const fs::path payload = Files().ToNativePath("C:\\payload");
        // The script records in seen.txt whether the program file existed while it ran, which is
        // how the tests see that it was moved aside first.
        std::string script = "#!/bin/sh\nif [ -e '" + program.string() + "' ]; then echo there; " +
                             "else echo aside; fi > '" + Seen().string() + "'\n";
        if (!installs.empty()) {
            WriteSandboxFile(Context(), "C:\\payload", installs);
            // With empty `installs` no cp line is added, so the script leaves the program folder
            // untouched.
            script += "cp '" + payload.string() + "' '" + program.string() + "'\n";
        }
        WriteSandboxFile(Context(), kInstaller, script);
        // Without the execute bit the sandbox could not start the script as a process.
        fs::permissions(Files().ToNativePath(kInstaller), fs::perms::owner_exec,
                        fs::perm_options::add);
    }
    fs::path Seen() { return Files().ToNativePath("C:\\seen.txt"); }
    std::string SeenText() {
        std::string text;
        // "<not run>" means the script never reached the line that writes seen.txt.
        return Files().ReadFile("C:\\seen.txt", text) ? text : "<not run>";
    }
    InstallerUpdate Run() {
        return RunUpdateInstaller(Files(), *Context().processes, kProgram, app_);
    }

    config::AppInfo app_;
};

TEST_F(UpdateInstaller, RunsWithTheProgramFileMovedAsideWhichTheNewCopyDeletes) {
    WriteInstaller(Version(5));
    EXPECT_EQ(Run(), InstallerUpdate::InPlace);
    EXPECT_EQ(SeenText(), "aside\n");
    EXPECT_EQ(Read(kProgram), Version(5));
    // After InPlace the old copy is still there; deleting it is left to the restarted copy.
    EXPECT_EQ(Read(OldProgramPath(kProgram)), Version(4));
}

TEST_F(UpdateInstaller, InstallerThatLeavesNoProgramGetsTheOldOneBack) {
    WriteInstaller("");
    EXPECT_EQ(Run(), InstallerUpdate::NotInPlace);
    EXPECT_EQ(Read(kProgram), Version(4));
    // NotInPlace has to move the old file back, leaving nothing at the old-file path.
    EXPECT_FALSE(Files().PathFileExists(OldProgramPath(kProgram)));
}

TEST_F(UpdateInstaller, InstallerThatPutsAnOlderProgramInPlaceIsNotAnUpdate) {
    WriteInstaller(Version(4));
    // Writing version 4 again does not meet the required 1.0.0.5.
    EXPECT_EQ(Run(), InstallerUpdate::NotInPlace);
}

TEST_F(UpdateInstaller, InstallerThatCannotBeStartedLeavesTheProgramAsItWas) {
    // Plain text without a shebang or execute bit cannot be started as a process.
    WriteSandboxFile(Context(), kInstaller, "not a program");
    EXPECT_EQ(Run(), InstallerUpdate::NotStarted);
    EXPECT_EQ(SeenText(), "<not run>");
    EXPECT_EQ(Read(kProgram), Version(4));
    EXPECT_FALSE(Files().PathFileExists(OldProgramPath(kProgram)));
}

}  // namespace
}  // namespace components
