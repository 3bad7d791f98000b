// The USB stack of this machine: devices opened with CreateFileW and asked with
// DeviceIoControl, host controllers listed by SetupAPI through their interface class.
#include <memory>
#include <string>
#include <vector>

#include "platform/usb.h"
#include "platform/windows/usb_requests.h"
#include "platform/windows/wide_text.h"

// clang-format off
// The Win32 headers come after the platform's: their macros are named like its constants.
#include <windows.h>
#include <setupapi.h>
// clang-format on

namespace platform {
namespace {

// GUID_DEVINTERFACE_USB_HOST_CONTROLLER.
constexpr GUID kHostControllerInterface = {
    0x3abf6f2d, 0x71c4, 0x462a, {0x8a, 0x92, 0x1e, 0x68, 0x61, 0xe6, 0xaf, 0x27}};

// A name reply longer than this is not a device name.
constexpr std::size_t kLargestNameReply = 64 * 1024;

// The unique_ptr calls this only for non-null handles; Open never stores INVALID_HANDLE_VALUE.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// Built only after SetupDiGetClassDevsW's INVALID_HANDLE_VALUE result has been ruled out.
struct DeviceListDestroyer {
    void operator()(HDEVINFO list) const { SetupDiDestroyDeviceInfoList(list); }
};
using DeviceList = std::unique_ptr<void, DeviceListDestroyer>;

// Answers each query with one or two DeviceIoControl rounds on the owned handle; any failure gives
// "" or false and leaves the output argument unchanged.
class Win32UsbDevice : public UsbDeviceHandle {
public:
    explicit Win32UsbDevice(FileHandle handle) : handle_(std::move(handle)) {}

    std::string GetHcdDriverKeyName() override { return QueryName(kHcdDriverKeyNameRequest, 0); }
    std::string GetRootHubName() override { return QueryName(kRootHubNameRequest, 0); }

    // numberOfPorts is written only when the reply reads as a hub.
    bool GetNodeInformation(std::uint8_t& numberOfPorts) override {
        std::vector<std::uint8_t> buffer = MakeNodeInformationRequest();
        if (!Ask(kNodeInformationCode, buffer))
            return false;
        const auto ports = PortCountOfReply(buffer);
        if (!ports)
            return false;
        numberOfPorts = *ports;
        return true;
    }

    // The plain and EX requests share buffer and reader; only the control code differs.
    bool GetNodeConnectionInformationEx(std::uint32_t port, UsbPortConnection& out) override {
        return QueryConnection(kConnectionInformationExCode, port, out);
    }
    bool GetNodeConnectionInformation(std::uint32_t port, UsbPortConnection& out) override {
        return QueryConnection(kConnectionInformationCode, port, out);
    }

    std::string GetNodeConnectionName(std::uint32_t port) override {
        return QueryName(kNodeConnectionNameRequest, port);
    }

private:
    // Sends `buffer` and reads the reply into it, cut to the size the driver returned.
    bool Ask(DWORD code, std::vector<std::uint8_t>& buffer) {
        // The same buffer carries the request in and the reply out.
        DWORD returned = 0;
        const DWORD size = static_cast<DWORD>(buffer.size());
        // False for any driver error, so a too-small buffer counts as failure here.
        if (!DeviceIoControl(handle_.get(), code, buffer.data(), size, buffer.data(), size,
                             &returned, nullptr)) {
            return false;
        }
        // Readers then see only the bytes the driver wrote, and a short reply fails their length
        // checks.
        buffer.resize(returned);
        return true;
    }

    std::string QueryName(const UsbNameRequest& request, std::uint32_t port) {
        std::vector<std::uint8_t> buffer = MakeNameRequest(request, 0, port);
        if (!Ask(request.code, buffer))
            return {};
        // From the first, fixed-size reply: the size the whole reply needs.
        const std::size_t needed = NeededNameReplySize(request, buffer);
        // A size not beyond the fixed part carries no name (0 when the reply was too short); one
        // above 64 KiB is refused rather than allocated.
        if (needed <= request.nameOffset || needed > kLargestNameReply)
            return {};
        // A second buffer of exactly the needed size, with the port written again.
        buffer = MakeNameRequest(request, needed, port);
        if (!Ask(request.code, buffer))
            return {};
        return NameOfReply(request, buffer);
    }

    bool QueryConnection(DWORD code, std::uint32_t port, UsbPortConnection& out) {
        std::vector<std::uint8_t> buffer = MakeConnectionRequest(port);
        if (!Ask(code, buffer))
            return false;
        const auto connection = ConnectionOfReply(buffer);
        if (!connection)
            return false;
        out = *connection;
        return true;
    }

    FileHandle handle_;
};

// The device path of one interface of the list, "" when it cannot be read.
std::string InterfacePath(HDEVINFO list, SP_DEVICE_INTERFACE_DATA& interfaceData) {
    // The first call passes no buffer and only reports the size needed; its failure result is
    // ignored.
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, nullptr, 0, &size, nullptr);
    // A size smaller than the detail header means no path could be reported.
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return {};
    std::vector<std::uint8_t> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // cbSize must be the size of the fixed structure, not of the buffer.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, detail, size, nullptr, nullptr))
        return {};
    // DevicePath is NUL-terminated UTF-16 and is converted to UTF-8.
    return FromWide(detail->DevicePath);
}

class Win32UsbStack : public UsbStack {
public:
    std::unique_ptr<UsbDeviceHandle> Open(std::string_view deviceName) override {
        // Failure to open gives nullptr rather than a device.
        HANDLE handle = CreateFileW(ToWide(deviceName).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return nullptr;
        return std::make_unique<Win32UsbDevice>(FileHandle(handle));
    }

    std::vector<std::string> HostControllerInterfacePaths() override {
        // DIGCF_PRESENT limits the list to controllers currently present.
        HDEVINFO devices = SetupDiGetClassDevsW(&kHostControllerInterface, nullptr, nullptr,
                                                DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (devices == INVALID_HANDLE_VALUE)
            return {};
        const DeviceList list(devices);
        std::vector<std::string> paths;
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        // Enumeration ends at the first index SetupDiEnumDeviceInterfaces rejects; interfaceData
        // is reused, with cbSize set once before the loop.
        for (DWORD index = 0; SetupDiEnumDeviceInterfaces(
                 list.get(), nullptr, &kHostControllerInterface, index, &interfaceData);
             ++index) {
            // Interfaces whose path cannot be read are skipped, so the list can be shorter than
            // the number enumerated.
            if (std::string path = InterfacePath(list.get(), interfaceData); !path.empty())
                paths.push_back(std::move(path));
        }
        return paths;
    }
};

}  // namespace

// The stack holds no state; each Open and each listing stands alone.
std::unique_ptr<UsbStack> OpenUsbStack() {
    return std::make_unique<Win32UsbStack>();
}

}  // namespace platform
