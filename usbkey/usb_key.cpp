/*
 * Implements the steps the USB-key adapters share. Each step takes an entry point looked up by
 * name in the brand's library, does nothing when that entry point is null, and calls it with a
 * zeroed fixed-size buffer or an out value. The adapter's SuccessTest judges every result.
 * ReadAttachedKeys runs the opening in order: CheckKeyEnv, driver version, key count, then
 * serials. The later steps loop over info_.serials, so they only do work once ReadSerials has
 * filled it. LibraryPathBesideProgram builds a library path next to the program file.
 */
#include "usbkey/usb_key.h"

#include <algorithm>
#include <array>

namespace usbkey {
namespace {

// The text that starts at `offset`, up to its NUL or the end of the buffer.
std::string TextAt(const char* buffer, std::size_t size, std::size_t offset) {
    // offset may equal size, and then start equals the end and the text is empty. When no NUL
    // follows offset, the text stops at the buffer's end, so an unterminated answer is never read
    // past the array.
    const char* start = buffer + offset;
    const char* end = std::find(start, buffer + size, '\0');
    return std::string(start, end);
}

}  // namespace

std::string LibraryPathBesideProgram(std::string_view programPath, std::string_view libraryName) {
    // Either separator counts, so "Z:\a b\c/Nestora.exe" is cut at its last '/' and gives "Z:\a
    // b\c/x.dll". A bare file name has no separator and yields the library name alone.
    const std::size_t separator = programPath.find_last_of("\\/");
    if (separator == std::string_view::npos)
        return std::string(libraryName);
    // separator + 1 keeps the separator itself, so no extra one is appended.
    std::string path(programPath.substr(0, separator + 1));
    path += libraryName;
    return path;
}

bool CUSBKey::ReadAttachedKeys(SuccessTest succeeded, bool semicolonEnds) {
    // CheckKeyEnv is optional, and its result is not checked.
    if (const auto checkKeyEnv = EntryPoint<NoArgumentCall>("CheckKeyEnv"))
        checkKeyEnv();
    ReadDriverVersion(EntryPoint<TextCall>("GetSoftwareVersion"), succeeded);
    // count is 0 when no key is attached and also when GetKeyCount is missing or fails. All three
    // cases end the opening here with false, keeping any driver version already read.
    const std::int32_t count = CountKeys(EntryPoint<CountCall>("GetKeyCount"), succeeded);
    if (count == 0)
        return false;
    ReadSerials(EntryPoint<TextCall>("GetKeySN"), count, succeeded, semicolonEnds);
    return true;
}

void CUSBKey::ReadDriverVersion(TextCall getSoftwareVersion, SuccessTest succeeded) {
    if (!getSoftwareVersion)
        return;
    // The buffer starts all zero, so an answer shorter than the buffer is NUL-terminated even if
    // the library writes no terminator. On failure driverVersion stays as it was.
    std::array<char, kVersionBufferSize> buffer{};
    if (succeeded(getSoftwareVersion(buffer.data())))
        info_.driverVersion = TextAt(buffer.data(), buffer.size(), 0);
}

std::int32_t CUSBKey::CountKeys(CountCall getKeyCount, SuccessTest succeeded) {
    if (!getKeyCount)
        return 0;
    std::int32_t count = 0;
    if (!succeeded(getKeyCount(&count)))
        return 0;
    // A negative count from a successful call is clamped to 0, which ReadAttachedKeys treats as no
    // key.
    return std::max(count, 0);
}

void CUSBKey::ReadSerials(TextCall getKeySN, std::int32_t count, SuccessTest succeeded,
                          bool semicolonEnds) {
    if (!getKeySN)
        return;
    // One call returns every serial packed into this buffer, e.g. "A1", NUL, "B2", NUL, or
    // "FT1;FT2;" for semicolon-ended brands.
    std::array<char, kKeyBufferSize> buffer{};
    if (!succeeded(getKeySN(buffer.data())))
        return;
    std::size_t offset = 0;
    // Stops after count serials or at the buffer's end. A count larger than the serials present
    // adds empty strings, because the zeroed tail reads as empty text one byte at a time.
    for (std::int32_t key = 0; key < count && offset < buffer.size(); ++key) {
        // Only the first ';' before the next NUL is turned into NUL. For "FT1;FT2;" the first pass
        // cuts at 3 and reads "FT1", and the second starts at 4, cuts at 7 and reads "FT2".
        if (semicolonEnds) {
            const auto end = std::find(buffer.begin() + offset, buffer.end(), '\0');
            const auto semicolon = std::find(buffer.begin() + offset, end, ';');
            if (semicolon != end)
                *semicolon = '\0';
        }
        std::string serial = TextAt(buffer.data(), buffer.size(), offset);
        // The + 1 steps over the NUL that ended the serial, including a ';' turned into NUL.
        offset += serial.size() + 1;
        info_.serials.push_back(std::move(serial));
    }
}

void CUSBKey::ReadCertificateNames(SerialTextCall getCertCN, SuccessTest succeeded) {
    if (!getCertCN)
        return;
    std::array<char, kKeyBufferSize> buffer{};
    for (const std::string& serial : info_.serials) {
        // Every serial gets exactly one list, empty when the call fails, so certificates stays
        // index-aligned with serials.
        std::vector<std::string> names;
        if (succeeded(getCertCN(serial.c_str(), buffer.data()))) {
            for (std::size_t offset = 0; offset < buffer.size();) {
                std::string name = TextAt(buffer.data(), buffer.size(), offset);
                // Names are NUL-separated, and an empty name ends the list. For "Alice", NUL,
                // "Alice Sign", NUL, NUL the result is two names.
                if (name.empty())
                    break;
                offset += name.size() + 1;
                names.push_back(std::move(name));
            }
        }
        info_.certificates.push_back(std::move(names));
    }
}

void CUSBKey::QueryWebAddresses(SerialTextCall getWebURL) {
    if (!getWebURL)
        return;
    std::array<char, kKeyBufferSize> buffer{};
    for (const std::string& serial : info_.serials)
        getWebURL(serial.c_str(), buffer.data());
}

void CUSBKey::ReadPerKeyValues(SerialValueCall call, SuccessTest succeeded,
                               std::vector<std::int32_t>& values) {
    if (!call)
        return;
    // Keys whose call fails add nothing, so values is not index-aligned with serials. If only the
    // second of two keys succeeds, its value lands at index 0.
    for (const std::string& serial : info_.serials) {
        std::int32_t value = 0;
        if (succeeded(call(serial.c_str(), &value)))
            values.push_back(value);
    }
}

void CUSBKey::ReadPinRetriesAsComplete(SerialValueCall getPINRetry, SuccessTest succeeded) {
    if (!getPINRetry)
        return;
    for (const std::string& serial : info_.serials) {
        std::int32_t attempts = 0;
        // integrity gets a 1 exactly when pinRetries gets a value, so the two vectors grow
        // together. A key whose call fails adds to neither.
        if (succeeded(getPINRetry(serial.c_str(), &attempts))) {
            info_.pinRetries.push_back(attempts);
            info_.integrity.push_back(1);
        }
    }
}

}  // namespace usbkey
