/*
 * Builds the byte buffers sent with the USB driver stack's DeviceIoControl requests and reads
 * their replies, taking every offset and size from the Win32 USB structures. Buffers are plain
 * byte vectors, written and read with memcpy at known offsets, so each reply's length can be
 * checked before any field is read. Name requests take two rounds: a buffer of the fixed part,
 * whose reply gives ActualLength, then a buffer of that size. The readers return nullopt or an
 * empty name when a reply is shorter than what they read.
 */
#include "platform/windows/usb_requests.h"

#include <algorithm>
#include <cstring>

#include "platform/windows/wide_text.h"

// clang-format off
// The Win32 headers come after the platform's: their macros are named like its constants.
#include <windows.h>
#include <winioctl.h>
#include <usbioctl.h>
// clang-format on

namespace platform {
namespace {

// Pipes the driver may list after a connection's fixed part; a reply without room for them
// still carries the fixed part.
constexpr std::size_t kPipeRoom = 30;

// The fields read from a connection reply sit at the same places in both layouts.
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceDescriptor) ==
              offsetof(USB_NODE_CONNECTION_INFORMATION_EX, DeviceDescriptor));
// With equal sizes as well, a plain reply passes the same length check as an EX reply, so one
// reader serves both.
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceIsHub) ==
              offsetof(USB_NODE_CONNECTION_INFORMATION_EX, DeviceIsHub));
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, ConnectionStatus) ==
              offsetof(USB_NODE_CONNECTION_INFORMATION_EX, ConnectionStatus));
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION) ==
              sizeof(USB_NODE_CONNECTION_INFORMATION_EX));

// The caller must keep offset plus sizeof(Value) within bytes; memcpy allows any alignment.
template <typename Value>
Value ReadAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    Value value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The vector must already hold offset plus sizeof(Value) bytes; nothing here grows it.
template <typename Value>
void WriteAt(std::vector<std::uint8_t>& bytes, std::size_t offset, Value value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

// Each request records its code and where ActualLength and the name sit in its own structure.
const UsbNameRequest kHcdDriverKeyNameRequest = {IOCTL_GET_HCD_DRIVERKEY_NAME,
                                                 offsetof(USB_HCD_DRIVERKEY_NAME, ActualLength),
                                                 offsetof(USB_HCD_DRIVERKEY_NAME, DriverKeyName)};
const UsbNameRequest kRootHubNameRequest = {IOCTL_USB_GET_ROOT_HUB_NAME,
                                            offsetof(USB_ROOT_HUB_NAME, ActualLength),
                                            offsetof(USB_ROOT_HUB_NAME, RootHubName)};
const UsbNameRequest kNodeConnectionNameRequest = {IOCTL_USB_GET_NODE_CONNECTION_NAME,
                                                   offsetof(USB_NODE_CONNECTION_NAME, ActualLength),
                                                   offsetof(USB_NODE_CONNECTION_NAME, NodeName)};

// Kept as plain integers so the header that declares them needs no Win32 header.
const std::uint32_t kNodeInformationCode = IOCTL_USB_GET_NODE_INFORMATION;
const std::uint32_t kConnectionInformationExCode = IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX;
const std::uint32_t kConnectionInformationCode = IOCTL_USB_GET_NODE_CONNECTION_INFORMATION;

std::vector<std::uint8_t> MakeNameRequest(const UsbNameRequest& request, std::size_t size,
                                          std::uint32_t port) {
    // The minimum is the fixed part with room for one WCHAR, which is the whole structure; a size
    // of 0 asks for exactly that first-round buffer.
    std::vector<std::uint8_t> buffer(std::max(size, request.nameOffset + sizeof(WCHAR)));
    // Only the connection-name layout has a ConnectionIndex; for the other requests port is
    // ignored.
    if (request.code == IOCTL_USB_GET_NODE_CONNECTION_NAME)
        WriteAt<ULONG>(buffer, offsetof(USB_NODE_CONNECTION_NAME, ConnectionIndex), port);
    return buffer;
}

std::size_t NeededNameReplySize(const UsbNameRequest& request,
                                std::span<const std::uint8_t> reply) {
    // ActualLength sits before the name in each layout, so a reply at least nameOffset long holds
    // it; shorter replies give 0.
    if (reply.size() < request.nameOffset)
        return 0;
    return ReadAt<ULONG>(reply, request.lengthOffset);
}

std::string NameOfReply(const UsbNameRequest& request, std::span<const std::uint8_t> reply) {
    // The end is the smaller of the reply and ActualLength, so a padded reply and a first-round
    // reply both stay in bounds; ActualLength of nameOffset + 6 over "HUBNAME" stops after 3
    // units, giving "HUB".
    const std::size_t end = std::min(reply.size(), NeededNameReplySize(request, reply));
    std::wstring name;
    // Only whole WCHARs are read; an odd trailing byte is ignored.
    for (std::size_t offset = request.nameOffset; offset + sizeof(WCHAR) <= end;
         offset += sizeof(WCHAR)) {
        const auto unit = ReadAt<WCHAR>(reply, offset);
        if (unit == 0)
            break;
        name += unit;
    }
    return FromWide(name);
}

std::vector<std::uint8_t> MakeNodeInformationRequest() {
    return std::vector<std::uint8_t>(sizeof(USB_NODE_INFORMATION));
}

std::optional<std::uint8_t> PortCountOfReply(std::span<const std::uint8_t> reply) {
    // Too short a reply, or a node that is not a hub (such as a composite parent), has no port
    // count.
    if (reply.size() < sizeof(USB_NODE_INFORMATION))
        return std::nullopt;
    const auto node = ReadAt<USB_NODE_INFORMATION>(reply, 0);
    if (node.NodeType != UsbHub)
        return std::nullopt;
    return node.u.HubInformation.HubDescriptor.bNumberOfPorts;
}

std::vector<std::uint8_t> MakeConnectionRequest(std::uint32_t port) {
    // The fixed part plus 30 USB_PIPE_INFO records, 365 bytes in the tests' build; the driver
    // fills the pipes it lists.
    std::vector<std::uint8_t> buffer(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) +
                                     kPipeRoom * sizeof(USB_PIPE_INFO));
    WriteAt<ULONG>(buffer, offsetof(USB_NODE_CONNECTION_INFORMATION_EX, ConnectionIndex), port);
    return buffer;
}

std::optional<UsbPortConnection> ConnectionOfReply(std::span<const std::uint8_t> reply) {
    // A shorter reply cannot hold the fields read below.
    if (reply.size() < sizeof(USB_NODE_CONNECTION_INFORMATION_EX))
        return std::nullopt;
    const auto information = ReadAt<USB_NODE_CONNECTION_INFORMATION_EX>(reply, 0);
    // Any nonzero DeviceIsHub counts as a hub.
    return UsbPortConnection{information.DeviceDescriptor.idVendor,
                             information.DeviceDescriptor.idProduct, information.DeviceIsHub != 0,
                             static_cast<std::uint32_t>(information.ConnectionStatus)};
}

}  // namespace platform
