// The byte layouts of the USB driver stack's device requests: the buffer each request sends and
// how its reply reads. Kept apart from the device I/O so that they can be checked without a
// USB controller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/usb.h"

namespace platform {

// A request answered with a name of variable length. The reply's ActualLength is the size the
// whole reply needs, so a first request with the fixed part tells how large the second must be.
struct UsbNameRequest {
    std::uint32_t code;        // the device I/O control code
    std::size_t lengthOffset;  // where ActualLength sits
    std::size_t nameOffset;    // where the UTF-16 name starts
};
extern const UsbNameRequest kHcdDriverKeyNameRequest;    // host controller
extern const UsbNameRequest kRootHubNameRequest;         // host controller
extern const UsbNameRequest kNodeConnectionNameRequest;  // hub, for one port

// `size` bytes (at least the fixed part), with `port` in ConnectionIndex for the request that
// carries one.
std::vector<std::uint8_t> MakeNameRequest(const UsbNameRequest& request, std::size_t size,
                                          std::uint32_t port);
// The reply's ActualLength; 0 when the reply is shorter than its fixed part.
std::size_t NeededNameReplySize(const UsbNameRequest& request, std::span<const std::uint8_t> reply);
// The name up to its terminator, ActualLength or the end of the reply, as UTF-8.
std::string NameOfReply(const UsbNameRequest& request, std::span<const std::uint8_t> reply);

// IOCTL_USB_GET_NODE_INFORMATION: its code, the buffer, and the hub's port count from the reply
// (nothing when the node is not a hub).
extern const std::uint32_t kNodeInformationCode;
std::vector<std::uint8_t> MakeNodeInformationRequest();
std::optional<std::uint8_t> PortCountOfReply(std::span<const std::uint8_t> reply);

// IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX and the plain request, whose fixed parts have
// the same layout for the fields read: their codes, the buffer for a port (with room for the pipes
// the driver lists after the fixed part), and the port's connection from the reply.
extern const std::uint32_t kConnectionInformationExCode;
extern const std::uint32_t kConnectionInformationCode;
std::vector<std::uint8_t> MakeConnectionRequest(std::uint32_t port);
std::optional<UsbPortConnection> ConnectionOfReply(std::span<const std::uint8_t> reply);

}  // namespace platform
