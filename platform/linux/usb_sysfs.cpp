/*
 * Presents the USB device tree under sysfs, or under a directory named by NESTORA_USB_ROOT,
 * through the UsbStack and UsbDeviceHandle interfaces, which take Windows-style device names.
 * Buses are the usbN folders, sorted by number, and both the interface paths and the HCDn names
 * index that order. A host controller handle reports only its driver key and its root hub name,
 * which is the bus folder. Opening that name gives a hub handle that reads the port count and, per
 * port, the vendor, the product and whether a hub is attached, from the child folders under the
 * kernel's bus-port naming.
 */
#include "platform/linux/usb_sysfs.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

namespace platform {
namespace {

// A full interface path is kInterfacePrefix followed by a bus folder name such as usb1.
// kDevicePrefix is followed by either HCDn or a device folder name.
constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kHcdPrefix = "HCD";
constexpr std::string_view kInterfacePrefix = "\\\\?\\usb#hcd#";
// Compared as text with the first line of bDeviceClass.
constexpr std::string_view kHubClass = "09";

// Keeps only the first line, with trailing carriage returns and spaces removed. A missing or empty
// file gives nullopt.
std::optional<std::string> ReadLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// The whole trimmed line must parse in the given base. For example, "1a2b" in base 16 gives
// 0x1a2b, while "12a" in base 10, or a number too large for Number, gives nullopt.
template <typename Number>
std::optional<Number> ReadNumber(const std::filesystem::path& file, int base) {
    const std::optional<std::string> text = ReadLine(file);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    Number value{};
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value, base);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// Accepts only usbN: usb1 gives 1, while usb, usbx and usb1-2 give nullopt. usb1-2 fails because
// the parse must end exactly at the name's end.
std::optional<unsigned> BusNumber(std::string_view busName) {
    if (!busName.starts_with("usb") || busName.size() == 3) {
        return std::nullopt;
    }
    unsigned number = 0;
    const char* end = busName.data() + busName.size();
    const auto [stop, error] = std::from_chars(busName.data() + 3, end, number);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return number;
}

// Linux gives every USB device a "maxchild" file, 0 for all but hubs, so a port count above 0
// or the hub device class marks a hub.
bool IsHubFolder(const std::filesystem::path& device) {
    if (ReadLine(device / "bDeviceClass") == std::string(kHubClass)) {
        return true;
    }
    const std::optional<unsigned> ports = ReadNumber<unsigned>(device / "maxchild", 10);
    return ports && *ports > 0;
}

// Rejects empty, ".", ".." and any name with a slash or backslash, so root_ / name stays one entry
// below the root.
bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

// The root hub of one bus, seen as its host controller.
class SysfsHostController : public UsbDeviceHandle {
public:
    explicit SysfsHostController(std::string busName) : busName_(std::move(busName)) {}

    std::string GetHcdDriverKeyName() override { return "USBHCD\\" + busName_; }
    std::string GetRootHubName() override { return busName_; }
    // A controller exposes no ports, so every node query fails.
    bool GetNodeInformation(std::uint8_t&) override { return false; }
    bool GetNodeConnectionInformationEx(std::uint32_t, UsbPortConnection&) override {
        return false;
    }
    bool GetNodeConnectionInformation(std::uint32_t, UsbPortConnection&) override { return false; }
    std::string GetNodeConnectionName(std::uint32_t) override { return {}; }

private:
    std::string busName_;
};

// Wraps a device folder under root_, named usbN for a root hub or bus-port[.port...] below one.
// Port numbers start at 1.
class SysfsHub : public UsbDeviceHandle {
public:
    SysfsHub(std::filesystem::path root, std::string name)
        : root_(std::move(root)), name_(std::move(name)) {}

    std::string GetHcdDriverKeyName() override { return {}; }
    std::string GetRootHubName() override { return {}; }

    bool GetNodeInformation(std::uint8_t& numberOfPorts) override {
        const std::optional<unsigned> ports = ReadNumber<unsigned>(root_ / name_ / "maxchild", 10);
        if (!ports) {
            return false;
        }
        // maxchild values above 255 are clamped to fit the byte, so 300 reports 255.
        numberOfPorts = static_cast<std::uint8_t>(std::min(*ports, 255u));
        return true;
    }

    bool GetNodeConnectionInformationEx(std::uint32_t port, UsbPortConnection& out) override {
        return ReadPort(port, out);
    }
    bool GetNodeConnectionInformation(std::uint32_t port, UsbPortConnection& out) override {
        return ReadPort(port, out);
    }

    // Only a port with a hub attached has a name. That name is the child folder, which Open then
    // accepts as a hub.
    std::string GetNodeConnectionName(std::uint32_t port) override {
        UsbPortConnection connection;
        if (!ReadPort(port, connection) || !connection.deviceIsHub) {
            return {};
        }
        return ChildName(port);
    }

private:
    // Root hub usb2, port 3 gives 2-3; hub 2-3, port 1 gives 2-3.1.
    std::string ChildName(std::uint32_t port) const {
        if (const std::optional<unsigned> bus = BusNumber(name_)) {
            return std::to_string(*bus) + "-" + std::to_string(port);
        }
        return name_ + "." + std::to_string(port);
    }

    bool ReadPort(std::uint32_t port, UsbPortConnection& out) const {
        // Port 0 fails because ports count from 1.
        if (port == 0) {
            return false;
        }
        // The record is reset first so an empty port reports default values rather than the
        // caller's old data.
        out = UsbPortConnection{};
        const std::filesystem::path device = root_ / ChildName(port);
        std::error_code error;
        if (!std::filesystem::is_directory(device, error)) {
            // No child folder means nothing is plugged in. That is still success, with the default
            // record, unlike port 0.
            return true;
        }
        const auto vendor = ReadNumber<std::uint16_t>(device / "idVendor", 16);
        const auto product = ReadNumber<std::uint16_t>(device / "idProduct", 16);
        if (!vendor || !product) {
            // A folder without readable ids is reported as a device that failed enumeration, and
            // the call still succeeds.
            out.connectionStatus = DeviceFailedEnumeration;
            return true;
        }
        out.connectionStatus = DeviceConnected;
        out.idVendor = *vendor;
        out.idProduct = *product;
        out.deviceIsHub = IsHubFolder(device);
        return true;
    }

    std::filesystem::path root_;
    std::string name_;
};

}  // namespace

// Entries that are not usbN are skipped. A root that cannot be opened gives an empty list because
// the constructor takes an error_code. Pairs sort by number first, so usb10 comes after usb2.
std::vector<std::string> SysfsUsbStack::BusNames() const {
    std::vector<std::pair<unsigned, std::string>> buses;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        const std::string name = entry.path().filename().string();
        if (const std::optional<unsigned> number = BusNumber(name)) {
            buses.emplace_back(*number, name);
        }
    }
    std::sort(buses.begin(), buses.end());
    std::vector<std::string> names;
    for (auto& bus : buses) {
        names.push_back(std::move(bus.second));
    }
    return names;
}

std::unique_ptr<UsbDeviceHandle> SysfsUsbStack::Open(std::string_view deviceName) {
    // The rest of the path must be the name of a current bus folder.
    if (deviceName.starts_with(kInterfacePrefix)) {
        const std::string bus(deviceName.substr(kInterfacePrefix.size()));
        const std::vector<std::string> buses = BusNames();
        if (std::find(buses.begin(), buses.end(), bus) == buses.end()) {
            return nullptr;
        }
        return std::make_unique<SysfsHostController>(bus);
    }
    if (!deviceName.starts_with(kDevicePrefix)) {
        return nullptr;
    }
    const std::string_view name = deviceName.substr(kDevicePrefix.size());
    // HCDn picks the n-th bus in number order, so with usb1 and usb2 present, HCD0 is usb1. A
    // missing number, trailing text or an index past the last bus fails.
    if (name.starts_with(kHcdPrefix)) {
        unsigned index = 0;
        const char* end = name.data() + name.size();
        const auto [stop, error] = std::from_chars(name.data() + kHcdPrefix.size(), end, index);
        const std::vector<std::string> buses = BusNames();
        if (error != std::errc() || stop != end || index >= buses.size()) {
            return nullptr;
        }
        return std::make_unique<SysfsHostController>(buses[index]);
    }
    std::error_code error;
    // Any other name opens as a hub if it is a plain folder directly under the root. Whether the
    // folder really is a hub is not checked here.
    if (!IsPlainName(name) || !std::filesystem::is_directory(root_ / name, error)) {
        return nullptr;
    }
    return std::make_unique<SysfsHub>(root_, std::string(name));
}

std::vector<std::string> SysfsUsbStack::HostControllerInterfacePaths() {
    std::vector<std::string> paths;
    for (const std::string& bus : BusNames()) {
        paths.push_back(std::string(kInterfacePrefix) + bus);
    }
    return paths;
}

// An unset or empty variable falls back to the kernel's sysfs USB device directory.
std::unique_ptr<UsbStack> OpenUsbStack() {
    const char* root = std::getenv("NESTORA_USB_ROOT");
    return std::make_unique<SysfsUsbStack>(root && *root ? root : "/sys/bus/usb/devices");
}

}  // namespace platform
