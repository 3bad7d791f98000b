#include "platform/file_version.h"

namespace platform {
namespace {

// "VS_VERSION_INFO" in UTF-16LE with its terminator.
constexpr char kVersionKeyBytes[] = "V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0";
constexpr std::string_view kVersionKey(kVersionKeyBytes, sizeof kVersionKeyBytes);
// The block header before the key (wLength, wValueLength, wType).
constexpr std::size_t kHeaderBytes = 6;
// Everything a record needs around its key: header, key, padding and the record itself. A
// scanner keeps this much of a block, so a key near a block's end is looked at again whole.
constexpr std::size_t kScanOverlap = 2 * (kHeaderBytes + kVersionKey.size() + 4 + 52);

win::DWORD ReadLittleEndian32(const char* bytes) {
    win::DWORD value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

}  // namespace

// A VS_VERSIONINFO block: its key "VS_VERSION_INFO" in UTF-16, padding to a 32-bit boundary
// of the block, then the fixed record starting with its signature.
std::optional<VsFixedFileInfo> FindFixedRecord(std::string_view bytes) {
    for (std::size_t key = bytes.find(kVersionKey); key != std::string_view::npos;
         key = bytes.find(kVersionKey, key + 1)) {
        if (key < kHeaderBytes) {
            continue;
        }
        const std::size_t blockStart = key - kHeaderBytes;
        std::size_t record = key + kVersionKey.size();
        record = blockStart + ((record - blockStart + 3) & ~std::size_t{3});
        if (record + sizeof(VsFixedFileInfo) > bytes.size() ||
            ReadLittleEndian32(&bytes[record]) != kFixedFileInfoSignature) {
            continue;
        }
        auto field = [&](int index) { return ReadLittleEndian32(&bytes[record + 4 * index]); };
        VsFixedFileInfo info;
        win::DWORD* const targets[] = {
            &info.dwSignature,     &info.dwStrucVersion,     &info.dwFileVersionMS,
            &info.dwFileVersionLS, &info.dwProductVersionMS, &info.dwProductVersionLS,
            &info.dwFileFlagsMask, &info.dwFileFlags,        &info.dwFileOS,
            &info.dwFileType,      &info.dwFileSubtype,      &info.dwFileDateMS,
            &info.dwFileDateLS};
        for (int i = 0; i < 13; ++i) {
            *targets[i] = field(i);
        }
        return info;
    }
    return std::nullopt;
}

bool FixedRecordScanner::Feed(std::string_view block) {
    if (record_) {
        return true;
    }
    window_.append(block);
    record_ = FindFixedRecord(window_);
    if (!record_ && window_.size() > kScanOverlap) {
        window_.erase(0, window_.size() - kScanOverlap);
    }
    return record_.has_value();
}

}  // namespace platform
