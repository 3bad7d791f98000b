#include "platform/windows/resolver_winsock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform {
namespace {

constexpr std::uint32_t kLoopback = 0x0100007Fu;  // 127.0.0.1 in network order

bool HasAddress(const HostEntry& entry, std::uint32_t address) {
    return std::find(entry.addresses.begin(), entry.addresses.end(), address) !=
           entry.addresses.end();
}

TEST(ResolverWinsockTest, ForwardLookups) {
    const auto resolver = MakeWinsockResolver();

    const auto localhost = resolver->GetHostByName("localhost");
    ASSERT_TRUE(localhost);
    EXPECT_EQ(localhost->addressType, kAddressFamilyInet);
    EXPECT_TRUE(HasAddress(*localhost, kLoopback));

    const auto dotted = resolver->GetHostByName("127.0.0.1");
    ASSERT_TRUE(dotted);
    // A dotted name is taken as the address itself, so the entry carries exactly that one address.
    EXPECT_EQ(dotted->addresses, std::vector<std::uint32_t>{kLoopback});

    // The .invalid top-level domain is reserved and never resolves.
    EXPECT_FALSE(resolver->GetHostByName("name.that.does.not.exist.invalid"));
}

TEST(ResolverWinsockTest, ReverseLookupOfTheLoopbackAddress) {
    const auto entry = MakeWinsockResolver()->GetHostByAddr(kLoopback);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->name.empty());
    EXPECT_TRUE(HasAddress(*entry, kLoopback));
}

TEST(ResolverWinsockTest, AddressText) {
    struct Case {
        const char* text;
        std::uint32_t address;
    };
    const Case cases[] = {
        {"127.0.0.1", kLoopback},          {"10.1.2.3", 0x0302010Au},
        {"255.255.255.255", 0xFFFFFFFFu},  {"127.1", kLoopback},
        {"0x7f.0.0.1", kLoopback},         {"", kInvalidAddress},
        {"bank.example", kInvalidAddress}, {"1.2.3.4.5", kInvalidAddress},
        {"256.0.0.1", kInvalidAddress},
    };
    for (const auto& c : cases) {
        // Labels any failure with the input text being checked.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(InetAddr(c.text), c.address);
    }
    EXPECT_EQ(InetNtoa(kLoopback), "127.0.0.1");
    EXPECT_EQ(InetNtoa(0x0302010Au), "10.1.2.3");
}

}  // namespace
}  // namespace platform
