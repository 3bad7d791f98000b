#include "platform/windows/ssl_cache_schannel.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace platform {
namespace {

constexpr win::DWORD kSslCounter = 14;

TEST(SslCacheSchannelTest, EmptiesTheTlsSessionCache) {
    EXPECT_TRUE(MakeSchannelSslCache()->SslEmptyCache());
}

// Windows increments the counter; Wine's wininet has the function as a stub that always
// fails, and then so does the cache, leaving the value alone.
TEST(SslCacheSchannelTest, IncrementsTheUrlCacheHeaderCounterAsTheSystemDoes) {
    using Increment = BOOL(WINAPI*)(DWORD, LPDWORD);
    const HMODULE wininet = LoadLibraryW(L"wininet.dll");
    ASSERT_NE(wininet, nullptr);
    const auto increment = reinterpret_cast<Increment>(
        reinterpret_cast<void (*)()>(GetProcAddress(wininet, "IncrementUrlCacheHeaderData")));
    ASSERT_NE(increment, nullptr);
    DWORD direct = 0;
    const bool systemIncrements = increment(kSslCounter, &direct);

    const auto cache = MakeSchannelSslCache();
    win::DWORD value = 77;
    EXPECT_EQ(cache->IncrementUrlCacheHeaderData(kSslCounter, value), systemIncrements);
    EXPECT_EQ(value, systemIncrements ? direct + 1 : 77u);
    FreeLibrary(wininet);
}

TEST(SslCacheSchannelTest, AnIndexOutsideTheHeaderIsRefused) {
    win::DWORD value = 77;
    EXPECT_FALSE(MakeSchannelSslCache()->IncrementUrlCacheHeaderData(kUrlCacheHeaderSlots, value));
    EXPECT_EQ(value, 77u);
}

}  // namespace
}  // namespace platform
