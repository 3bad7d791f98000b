#include "platform/windows/ssl_cache_schannel.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace platform {
namespace {

constexpr win::DWORD kSslCounter = 14;

TEST(SslCacheSchannelTest, EmptiesTheTlsSessionCache) {
    EXPECT_TRUE(MakeSchannelSslCache()->SslEmptyCache());
}

// Whether the test runs under Wine: its ntdll exports wine_get_version.
bool RunsUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// On Windows each call increments the counter and hands back its new value, so two calls in a
// row give consecutive values. Wine's wininet has the function as a stub that always fails, and
// the cache then fails too, leaving the caller's value alone.
TEST(SslCacheSchannelTest, IncrementsTheUrlCacheHeaderCounterAsTheSystemDoes) {
    const auto cache = MakeSchannelSslCache();
    win::DWORD first = 77;
    win::DWORD second = 77;
    const bool firstIncremented = cache->IncrementUrlCacheHeaderData(kSslCounter, first);
    const bool secondIncremented = cache->IncrementUrlCacheHeaderData(kSslCounter, second);
    if (RunsUnderWine()) {
        EXPECT_FALSE(firstIncremented);
        EXPECT_FALSE(secondIncremented);
        EXPECT_EQ(first, 77u);
        EXPECT_EQ(second, 77u);
    } else {
        EXPECT_TRUE(firstIncremented);
        EXPECT_TRUE(secondIncremented);
        EXPECT_EQ(second, first + 1);
    }
}

TEST(SslCacheSchannelTest, AnIndexOutsideTheHeaderIsRefused) {
    win::DWORD value = 77;
    EXPECT_FALSE(MakeSchannelSslCache()->IncrementUrlCacheHeaderData(kUrlCacheHeaderSlots, value));
    EXPECT_EQ(value, 77u);
}

}  // namespace
}  // namespace platform
