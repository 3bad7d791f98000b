/*
 * Checks that the version comes from the record bytes themselves, so changing one byte of a copy
 * changes what it reports. It also checks that no bytes, or only zeros, give "", and pins the
 * exact --version text.
 */
#include "app/program_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "res/version_resource.h"

namespace nestora {
namespace {

TEST(ProgramVersion, ReadFromTheRecordSoARewrittenCopyTellsItsOwn) {
    const std::span<const unsigned char> record = res::VersionResourceBytes();
    EXPECT_EQ(FileVersionOfRecord(record), "1.0.0.4");

    std::vector<unsigned char> rewritten(record.begin(), record.end());
    const std::vector<unsigned char> signature = {0xBD, 0x04, 0xEF, 0xFE};
    const auto at =
        std::search(rewritten.begin(), rewritten.end(), signature.begin(), signature.end());
    // Stops the test when the record is not found, since at[12] would then point past the end of
    // the buffer.
    ASSERT_NE(at, rewritten.end());
    at[12] = 5;  // the low byte of the file version's low half: 1.0.0.5
    EXPECT_EQ(FileVersionOfRecord(rewritten), "1.0.0.5");

    EXPECT_EQ(FileVersionOfRecord({}), "");
    EXPECT_EQ(FileVersionOfRecord(std::vector<unsigned char>(64, 0)), "");
}

TEST(ProgramVersion, PrintsNameVersionDescriptionAndProductVersion) {
    std::ostringstream out;
    PrintVersion(out);
    EXPECT_EQ(out.str(), "nestora 1.0.0.4\n汀岚银行网银助手, product version 1.0.0.2\n");
}

}  // namespace
}  // namespace nestora
