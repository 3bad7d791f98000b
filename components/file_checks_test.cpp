/*
 * Tests the version, digest and combined file checks against files written into a temporary
 * sandbox. Control files come from ControlText. ProgramWithVersion builds a program-like file
 * whose version resource sits behind filler and a decoy key, so ReadFileVersion must find the real
 * fixed record and not stop at the first key. Table-driven cases cover ParseRequiredVersion,
 * FileVersionMeets and CheckComponentFile, including missing files, files without a record, and
 * digests in upper case, mixed case, or of the wrong length.
 */
#include "components/file_checks.h"

#include <gtest/gtest.h>

#include "components/test_files.h"
#include "tests/support/temp_sandbox.h"

namespace components {
namespace {

using namespace components::testing;

constexpr const char* kClsid = "{3A2C8BC3-5B68-4AE5-81D6-6DC378708F3E}";

// Writes the lowest byte first, the order in which the resource stores its 32-bit fields.
std::string Le32(win::DWORD value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A version resource as a program file carries it, behind other bytes.
std::string ProgramWithVersion(win::DWORD ms, win::DWORD ls) {
    const std::u16string key = u"VS_VERSION_INFO";
    std::string block("\x5c\x03\x34\x00\x00\x00", 6);  // wLength, wValueLength 52, wType
    // Each UTF-16 character of the key is written as its low byte followed by a zero byte; since
    // the key is ASCII, this is its little-endian form.
    for (char16_t c : key)
        block += {static_cast<char>(c), '\0'};
    block += std::string(2, '\0');  // terminator
    block += std::string(2, '\0');  // padding to a 32-bit boundary
    // After the signature and the structure version come the file version halves, ms then ls,
    // which the test reads back.
    block += Le32(kFixedFileInfoSignature) + Le32(0x10000) + Le32(ms) + Le32(ls);
    // The product version follows, with an LS of 2 that the test checks, then seven zeroed 32-bit
    // fields finish the record.
    block += Le32(0x00010000) + Le32(2) + std::string(7 * 4, '\0');
    // A key without the record before the real one, as in a string table.
    std::string decoy = "\0\0\0\0\0\0";
    // The literal stops at its first zero byte and leaves an empty string; resize pads it out to
    // six zero bytes.
    decoy.resize(6);
    for (char16_t c : key)
        decoy += {static_cast<char>(c), '\0'};
    // The decoy has the key but text where the signature would be, so a search that stopped at the
    // first key would find no record.
    decoy += std::string(4, '\0') + "not a record............................................";
    // Filler bytes before, between and after place the record at no fixed offset in the file.
    return std::string("MZ\x90\0", 4) + std::string(1000, 'x') + decoy + std::string(2, 'y') +
           block + std::string(500, 'z');
}

class FileChecks : public ::testing::Test {
protected:
    // Each test gets a fresh sandbox; files() is the sandbox context's file system, which maps
    // Windows paths into it.
    platform::Context& context() { return sandbox_.Context(); }
    platform::FileSystem& files() { return *context().files; }
    nestora_test::TempSandbox sandbox_;
};

TEST_F(FileChecks, ReadFileVersionOfControlsAndPrograms) {
    WriteSandboxFile(context(), "C:\\a\\control.dll", ControlText(kClsid, {2, 0, 0, 0}));
    // This file has no version record at all.
    WriteSandboxFile(context(), "C:\\a\\noversion.dll", "NESTORA-CONTROL 1\nmachine=x86\n");
    WriteSandboxFile(context(), "C:\\a\\program.exe", ProgramWithVersion(0x00010000, 0x00000004));
    // The key appears here only as eight-bit text, not as the UTF-16 key, so no record must be
    // found.
    WriteSandboxFile(context(), "C:\\a\\plain.txt", "VS_VERSION_INFO in eight-bit text");

    VsFixedFileInfo info;
    ASSERT_TRUE(ReadFileVersion(files(), "C:\\a\\control.dll", info));
    EXPECT_EQ(info.dwSignature, kFixedFileInfoSignature);
    EXPECT_EQ(info.dwFileVersionMS, 0x00020000u);
    EXPECT_EQ(info.dwFileVersionLS, 0u);
    // The path is written in a different case and still resolves, so the sandbox lookup ignores
    // case as Windows paths do.
    ASSERT_TRUE(ReadFileVersion(files(), "c:\\A\\PROGRAM.EXE", info));
    EXPECT_EQ(info.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(info.dwFileVersionLS, 4u);
    EXPECT_EQ(info.dwProductVersionLS, 2u);
    EXPECT_FALSE(ReadFileVersion(files(), "C:\\a\\noversion.dll", info));
    EXPECT_FALSE(ReadFileVersion(files(), "C:\\a\\plain.txt", info));
    EXPECT_FALSE(ReadFileVersion(files(), "C:\\a\\missing.dll", info));
}

TEST_F(FileChecks, Md5IsLowerCaseHexOrEmpty) {
    WriteSandboxFile(context(), "C:\\m\\empty", "");
    WriteSandboxFile(context(), "C:\\m\\abc", "abc");
    WriteSandboxFile(context(), "C:\\m\\million", std::string(1000000, 'a'));
    // The million-byte file takes sixteen reads of up to 64 KiB, so its digest spans block
    // boundaries; each expected value is the MD5 of that content.
    EXPECT_EQ(FileMd5Hex(files(), "C:\\m\\empty"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FileMd5Hex(files(), "C:\\m\\abc"), "90a2a1e4c5438f9948b1074c459f4692");
    EXPECT_EQ(FileMd5Hex(files(), "C:\\m\\million"), "7707d6ae4e027c70eea2a935c2296f21");
    EXPECT_EQ(FileMd5Hex(files(), "C:\\m\\missing"), "");
    EXPECT_EQ(FileMd5Hex(files(), "C:\\m"), "") << "a folder is not a file";
}

TEST(DigestMatches, IgnoresCaseButNotLengthOrAnUnreadableFile) {
    EXPECT_TRUE(
        DigestMatches("90a2a1e4c5438f9948b1074c459f4692", "90DAD17FCFF9DC007EECF3757E79146E"));
    EXPECT_TRUE(
        DigestMatches("90a2a1e4c5438f9948b1074c459f4692", "900287453qP69nR2f9899Y8d75D46r85"));
    // Drops the last hex digit: a prefix of the right digest must not match.
    EXPECT_FALSE(
        DigestMatches("90a2a1e4c5438f9948b1074c459f4692", "90a2a1e4c5438f9948b1074c459f469"));
    EXPECT_FALSE(DigestMatches("", ""));
}

TEST(ParseRequiredVersion, ReadsUpToFourPartsLikeAtoi) {
    // " 3x.4.5.6.7" skips the leading space, stops at 'x' and ignores the fifth part; "65537.1"
    // keeps the low 16 bits, giving 1.
    const struct {
        const char* text;
        std::uint64_t version;
    } cases[] = {
        {"1.5.3", 0x0001000500030000},
        {"1.5", 0x0001000500000000},
        {"2.0.0.0", 0x0002000000000000},
        {" 3x.4.5.6.7", 0x0003000400050006},
        {"", 0},
        {"65537.1", 0x0001000100000000},
        {"1..2", 0x0001000000020000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseRequiredVersion(c.text), c.version) << c.text;
    }
}

TEST_F(FileChecks, FileVersionMeetsNeedsARecordAtLeastAsHigh) {
    WriteSandboxFile(context(), "C:\\v\\control.dll", ControlText(kClsid, {1, 0, 0, 2}));
    WriteSandboxFile(context(), "C:\\v\\program.exe", ProgramWithVersion(0x00010000, 0x00000004));
    WriteSandboxFile(context(), "C:\\v\\portal.html", "<html>\xe5\xae\x89\xe8\xa3\x85</html>");
    const struct {
        const char* path;
        const char* version;
        bool meets;
    } cases[] = {
        {"C:\\v\\control.dll", "1.0.0.2", true}, {"C:\\v\\control.dll", "1.0.0.3", false},
        {"C:\\v\\control.dll", "1.0", true},     {"C:\\v\\program.exe", "1.0.0.5", false},
        {"C:\\v\\program.exe", "1.0.0.4", true}, {"C:\\v\\portal.html", "1.0.0.2", false},
        {"C:\\v\\portal.html", "", false},       {"C:\\v\\missing.dll", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileVersionMeets(files(), c.path, c.version), c.meets)
            << c.path << " " << c.version;
    }
}

TEST_F(FileChecks, ComponentFileMeetsVersionAndDigest) {
    WriteSandboxFile(context(), "C:\\c\\new.dll", ControlText(kClsid, {2, 0, 0, 0}));
    WriteSandboxFile(context(), "C:\\c\\old.dll", ControlText(kClsid, {1, 5, 2, 9}));
    WriteSandboxFile(context(), "C:\\c\\mid.dll", ControlText(kClsid, {1, 6, 0, 0}));
    WriteSandboxFile(context(), "C:\\c\\text.txt", "abc");
    const struct {
        const char* path;
        const char* version;
        const char* md5;
        bool passes;
    } cases[] = {
        {"C:\\c\\new.dll", "1.5.3", "", true},
        {"C:\\c\\old.dll", "1.5.3", "", false},
        {"C:\\c\\old.dll", "1.5", "", true},
        {"C:\\c\\mid.dll", "1.5.9.9", "", true},
        {"C:\\c\\text.txt", "", "90a2a1e4c5438f9948b1074c459f4692", true},
        {"C:\\c\\text.txt", "", "90DAD17FCFF9DC007EECF3757E79146E", true},
        {"C:\\c\\text.txt", "", "900150983Cd24fb0d6963f7d28e17f7", false},
        {"C:\\c\\text.txt", "", "90a2a1e4c5438f9948b1074c459f4693", false},
        {"C:\\c\\text.txt", "1.0", "", false},
        {"C:\\c\\missing.dll", "", "", false},
    };
    for (const auto& c : cases) {
        // Only localPath, version and md5 are set; the other fields keep their defaults.
        config::ComponentFile file;
        file.localPath = c.path;
        file.version = c.version;
        file.md5 = c.md5;
        EXPECT_EQ(CheckComponentFile(files(), file), c.passes)
            << c.path << " " << c.version << " " << c.md5;
    }
}

}  // namespace
}  // namespace components
