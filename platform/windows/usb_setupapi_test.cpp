#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/usb.h"
#include "platform/windows/usb_requests.h"

// clang-format off
// The Win32 headers come after the platform's: their macros are named like its constants.
#include <windows.h>
#include <winioctl.h>
#include <usbioctl.h>
// clang-format on

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <typename Record>
Bytes BytesOf(const Record& record) {
    Bytes bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// A name reply as a driver writes it: the fixed part, then the UTF-16 name and its terminator.
Bytes NameReply(const UsbNameRequest& request, std::wstring_view name, std::uint32_t port = 0) {
    const std::size_t size = request.nameOffset + (name.size() + 1) * sizeof(WCHAR);
    Bytes reply = MakeNameRequest(request, size, port);
    const auto actualLength = static_cast<ULONG>(size);
    std::memcpy(reply.data() + request.lengthOffset, &actualLength, sizeof actualLength);
    std::memcpy(reply.data() + request.nameOffset, name.data(), name.size() * sizeof(WCHAR));
    return reply;
}

TEST(UsbRequests, RequestsUseTheirControlCodesAndNameRequestsCarryThePortWhereTheLayoutHasOne) {
    EXPECT_EQ(kHcdDriverKeyNameRequest.code, IOCTL_GET_HCD_DRIVERKEY_NAME);
    EXPECT_EQ(kRootHubNameRequest.code, IOCTL_USB_GET_ROOT_HUB_NAME);
    EXPECT_EQ(kNodeConnectionNameRequest.code, IOCTL_USB_GET_NODE_CONNECTION_NAME);
    EXPECT_EQ(kNodeInformationCode, IOCTL_USB_GET_NODE_INFORMATION);
    EXPECT_EQ(kConnectionInformationExCode, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX);
    EXPECT_EQ(kConnectionInformationCode, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION);

    const Bytes first = MakeNameRequest(kNodeConnectionNameRequest, 0, 7);
    ASSERT_EQ(first.size(), sizeof(USB_NODE_CONNECTION_NAME));
    USB_NODE_CONNECTION_NAME request{};
    std::memcpy(&request, first.data(), sizeof request);
    EXPECT_EQ(request.ConnectionIndex, 7u);
    EXPECT_EQ(MakeNameRequest(kRootHubNameRequest, 0, 7), Bytes(sizeof(USB_ROOT_HUB_NAME)));
    EXPECT_EQ(MakeNameRequest(kRootHubNameRequest, 300, 0).size(), 300u);
}

TEST(UsbRequests, NameRepliesTellTheirSizeAndReadUpToTheirEnd) {
    const std::wstring hub = L"USB#ROOT_HUB20#4&2a7f3c1&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
    for (const UsbNameRequest* request :
         {&kHcdDriverKeyNameRequest, &kRootHubNameRequest, &kNodeConnectionNameRequest}) {
        const Bytes reply = NameReply(*request, hub, 3);
        EXPECT_EQ(NeededNameReplySize(*request, reply), reply.size());
        EXPECT_EQ(NameOfReply(*request, reply),
                  "USB#ROOT_HUB20#4&2a7f3c1&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");

        // The first, fixed-size answer: the size needed and the start of the name only.
        const Bytes first(reply.begin(), reply.begin() + request->nameOffset + sizeof(WCHAR));
        EXPECT_EQ(NeededNameReplySize(*request, first), reply.size());
        EXPECT_EQ(NameOfReply(*request, first), "U");
        EXPECT_EQ(NeededNameReplySize(*request, Bytes(request->nameOffset - 1)), 0u);
        EXPECT_EQ(NameOfReply(*request, Bytes(request->nameOffset - 1)), "");
    }
    // A name stops at its terminator, and at ActualLength when that is shorter than the reply.
    Bytes padded = NameReply(kRootHubNameRequest, L"HUB");
    padded.resize(padded.size() + 8, 'x');
    EXPECT_EQ(NameOfReply(kRootHubNameRequest, padded), "HUB");
    Bytes cut = NameReply(kRootHubNameRequest, L"HUBNAME");
    const ULONG shorter = static_cast<ULONG>(kRootHubNameRequest.nameOffset + 3 * sizeof(WCHAR));
    std::memcpy(cut.data() + kRootHubNameRequest.lengthOffset, &shorter, sizeof shorter);
    EXPECT_EQ(NameOfReply(kRootHubNameRequest, cut), "HUB");
}

TEST(UsbRequests, NodeInformationGivesThePortCountOfHubsOnly) {
    EXPECT_EQ(MakeNodeInformationRequest().size(), sizeof(USB_NODE_INFORMATION));
    USB_NODE_INFORMATION hub{};
    hub.NodeType = UsbHub;
    hub.u.HubInformation.HubDescriptor.bNumberOfPorts = 4;
    EXPECT_EQ(PortCountOfReply(BytesOf(hub)), 4);
    USB_NODE_INFORMATION composite{};
    composite.NodeType = UsbMIParent;
    EXPECT_EQ(PortCountOfReply(BytesOf(composite)), std::nullopt);
    EXPECT_EQ(PortCountOfReply(Bytes(sizeof hub - 1)), std::nullopt);
}

TEST(UsbRequests, ConnectionRequestCarriesThePortAndItsReplyGivesIdsHubAndStatus) {
    const Bytes request = MakeConnectionRequest(5);
    ASSERT_EQ(request.size(), 365u);  // the fixed part and room for 30 pipes
    USB_NODE_CONNECTION_INFORMATION_EX sent{};
    std::memcpy(&sent, request.data(), sizeof sent);
    EXPECT_EQ(sent.ConnectionIndex, 5u);

    USB_NODE_CONNECTION_INFORMATION_EX key{};
    key.ConnectionIndex = 5;
    key.DeviceDescriptor.idVendor = 0x8D00;
    key.DeviceDescriptor.idProduct = 0x0311;
    key.ConnectionStatus = ::DeviceConnected;
    const auto keyConnection = ConnectionOfReply(BytesOf(key));
    ASSERT_TRUE(keyConnection);
    EXPECT_EQ(keyConnection->idVendor, 0x8D00);
    EXPECT_EQ(keyConnection->idProduct, 0x0311);
    EXPECT_FALSE(keyConnection->deviceIsHub);
    EXPECT_EQ(keyConnection->connectionStatus, platform::DeviceConnected);

    USB_NODE_CONNECTION_INFORMATION plainHub{};
    plainHub.DeviceIsHub = TRUE;
    plainHub.ConnectionStatus = ::DeviceFailedEnumeration;
    const auto hubConnection = ConnectionOfReply(BytesOf(plainHub));
    ASSERT_TRUE(hubConnection);
    EXPECT_TRUE(hubConnection->deviceIsHub);
    EXPECT_EQ(hubConnection->connectionStatus, platform::DeviceFailedEnumeration);

    EXPECT_EQ(ConnectionOfReply(Bytes(sizeof key - 1)), std::nullopt);
}

// A smoke test: Wine has no USB host controllers, so this shows only that the stack's calls run
// and find none, by number or by interface class. What the walk sends and reads is checked
// above against the system's own structures; a walk over real controllers needs Windows.
TEST(Win32UsbStack, SmokeTestFindsNoHostControllerUnderWine) {
    const auto stack = OpenUsbStack();
    ASSERT_NE(stack, nullptr);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(stack->Open("\\\\.\\HCD" + std::to_string(n)), nullptr) << n;
    EXPECT_TRUE(stack->HostControllerInterfacePaths().empty());
}

// A device that opens but is no USB device answers no request.
TEST(Win32UsbStack, AnOpenedDeviceThatIsNoUsbDeviceAnswersNothing) {
    const auto device = OpenUsbStack()->Open("\\\\.\\NUL");
    ASSERT_NE(device, nullptr);
    std::uint8_t ports = 0;
    UsbPortConnection connection;
    EXPECT_EQ(device->GetHcdDriverKeyName(), "");
    EXPECT_EQ(device->GetRootHubName(), "");
    EXPECT_FALSE(device->GetNodeInformation(ports));
    EXPECT_FALSE(device->GetNodeConnectionInformationEx(1, connection));
    EXPECT_FALSE(device->GetNodeConnectionInformation(1, connection));
    EXPECT_EQ(device->GetNodeConnectionName(1), "");
}

}  // namespace
}  // namespace platform
