#include "platform/file_version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_sandbox.h"

namespace platform {
namespace {

std::string Le32(win::DWORD value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A VS_VERSIONINFO block with its fixed record, as a version resource holds it.
std::string VersionBlock(win::DWORD ms, win::DWORD ls) {
    std::string block("\x5c\x03\x34\x00\x00\x00", 6);  // wLength, wValueLength 52, wType
    for (char c : std::string("VS_VERSION_INFO"))
        block += {c, '\0'};
    block += std::string(4, '\0');  // terminator, padding to a 32-bit boundary
    block += Le32(kFixedFileInfoSignature) + Le32(0x10000) + Le32(ms) + Le32(ls);
    return block + std::string(9 * 4, '\0');
}

// Wherever the block boundaries fall, a record split between two blocks is found, and it is
// the first one in the bytes.
TEST(FixedRecordScanner, FindsTheFirstRecordAcrossBlockBoundaries) {
    const std::string record = VersionBlock(0x00020000, 0x00000003);
    for (std::size_t blockSize : {1u, 7u, 64u, 100u, 4096u}) {
        for (std::size_t offset = 0; offset < 200; offset += 13) {
            const std::string bytes =
                std::string(offset, 'x') + record + "tail" + VersionBlock(0x00090000, 0);
            FixedRecordScanner scanner;
            for (std::size_t at = 0; at < bytes.size(); at += blockSize) {
                if (scanner.Feed(std::string_view(bytes).substr(at, blockSize)))
                    break;
            }
            ASSERT_TRUE(scanner.Record()) << blockSize << " " << offset;
            EXPECT_EQ(scanner.Record()->dwFileVersionMS, 0x00020000u) << blockSize << " " << offset;
            EXPECT_EQ(scanner.Record()->dwFileVersionLS, 3u);
        }
    }
}

// The file is read block by block: a record far into a large file, or across the boundary of
// two reads, is found.
TEST(ReadFileVersion, FindsARecordAnywhereInALargeFile) {
    nestora_test::TempSandbox sandbox;
    FileSystem& files = *sandbox.Context().files;
    const std::filesystem::path folder = files.ToNativePath("C:\\v");
    std::filesystem::create_directories(folder);
    for (std::size_t offset : {std::size_t{65536 - 20}, std::size_t{3 * 1024 * 1024 + 1}}) {
        std::ofstream(folder / "program.exe", std::ios::binary)
            << "MZ" << std::string(offset - 2, '\0') << VersionBlock(0x00010000, 0x00000004);
        VsFixedFileInfo info;
        ASSERT_TRUE(ReadFileVersion(files, "C:\\v\\program.exe", info)) << offset;
        EXPECT_EQ(info.dwFileVersionLS, 4u) << offset;
    }
}

}  // namespace
}  // namespace platform
