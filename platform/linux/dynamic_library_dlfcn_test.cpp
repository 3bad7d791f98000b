/*
 * Checks the dlopen-based DynamicLibrary against a real shared object. Each test copies the system
 * maths library into a temporary sandbox as C:\Program Files\Bank\Maths.dll and loads it by
 * Windows path. The tests cover resolving paths regardless of case and through "..", looking up
 * present and absent entry points, loads that fail with an empty handle and ERROR_MOD_NOT_FOUND,
 * and moving and freeing a handle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/context.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "tests/support/required_environment.h"
#include "tests/support/temp_sandbox.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The system's maths library: a real shared object every Debian machine has.
fs::path SystemMathLibrary() {
    // The first candidate that exists is used. An empty path means none was found, and SetUp hands
    // that result to NESTORA_REQUIRE_ENVIRONMENT.
    for (const char* candidate :
         {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
          "/lib/aarch64-linux-gnu/libm.so.6", "/lib64/libm.so.6"}) {
        if (fs::exists(candidate))
            return candidate;
    }
    return {};
}

class DynamicLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path library = SystemMathLibrary();
        NESTORA_REQUIRE_ENVIRONMENT(!library.empty(), "the system maths library (libm.so.6)");
        const fs::path folder = sandbox_.Root() / "drive_c" / "Program Files" / "Bank";
        fs::create_directories(folder);
        fs::copy_file(library, folder / "Maths.dll");
    }
    const FileSystem& Files() { return *sandbox_.Context().files; }

    nestora_test::TempSandbox sandbox_;
};

TEST_F(DynamicLibraryTest, LoadsByWindowsPathAndFindsEntryPoints) {
    // Mixed case, a ".." step and a lower-case file name all have to resolve to the copied
    // Maths.dll.
    DynamicLibrary library =
        DynamicLibrary::LoadLibraryW(Files(), "c:\\PROGRAM FILES\\bank\\..\\Bank\\maths.DLL");
    ASSERT_TRUE(library);
    using Cosine = double (*)(double);
    const Cosine cosine = library.GetProcAddressAs<Cosine>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

    EXPECT_EQ(library.GetProcAddress("NoSuchEntryPoint"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(win::ERROR_PROC_NOT_FOUND));
}

TEST_F(DynamicLibraryTest, MissingOrUnloadableFilesLeaveTheHandleEmpty) {
    std::ofstream(sandbox_.Root() / "drive_c" / "Program Files" / "Bank" / "Text.dll")
        << "not a library";
    // A missing file, a file that is not a shared object, and a folder must each fail to load.
    for (const char* path : {"C:\\Program Files\\Bank\\Missing.dll",
                             "C:\\Program Files\\Bank\\Text.dll", "C:\\Program Files\\Bank"}) {
        SetLastError(0);
        const DynamicLibrary library = DynamicLibrary::LoadLibraryW(Files(), path);
        EXPECT_FALSE(library) << path;
        EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(win::ERROR_MOD_NOT_FOUND)) << path;
        // An empty handle answers GetProcAddress with ERROR_INVALID_HANDLE, which is distinct from
        // the ERROR_PROC_NOT_FOUND of a missing symbol.
        EXPECT_EQ(library.GetProcAddress("cos"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(win::ERROR_INVALID_HANDLE)) << path;
    }
}

TEST_F(DynamicLibraryTest, HandleMovesAndIsFreedOnce) {
    DynamicLibrary first =
        DynamicLibrary::LoadLibraryW(Files(), "C:\\Program Files\\Bank\\Maths.dll");
    ASSERT_TRUE(first);
    DynamicLibrary second = std::move(first);
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(second.GetProcAddress("sqrt"), nullptr);
    second.FreeLibrary();
    EXPECT_FALSE(second);
    // A second free on an already emptied handle must do nothing.
    second.FreeLibrary();
}

}  // namespace
}  // namespace platform
