#include "platform/windows/ssl_cache_schannel.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SslCacheSchannelTest, EmptiesTheTlsSessionCache) {
    EXPECT_TRUE(MakeSchannelSslCache()->SslEmptyCache());
}

TEST(SslCacheSchannelTest, IncrementsTheUrlCacheHeaderCounter) {
    const auto cache = MakeSchannelSslCache();
    win::DWORD first = 0;
    ASSERT_TRUE(cache->IncrementUrlCacheHeaderData(14, first));
    win::DWORD second = 0;
    ASSERT_TRUE(cache->IncrementUrlCacheHeaderData(14, second));
    EXPECT_EQ(second, first + 1);

    win::DWORD untouched = 77;
    EXPECT_FALSE(cache->IncrementUrlCacheHeaderData(kUrlCacheHeaderSlots, untouched));
    EXPECT_EQ(untouched, 77u);
}

}  // namespace
}  // namespace platform
