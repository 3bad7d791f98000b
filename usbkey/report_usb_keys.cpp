/*
 * Clears items 2 to 7 of categories 800 to 803, then walks the configured items in order. Each
 * item whose class name exactly matches a row of kBrands gets a fresh adapter over that brand's
 * library, loaded from the program's folder. The adapter collects its key info, which is written
 * into the brand's category. Items whose masked status equals the installable state are skipped
 * before any library is loaded. Every matching item reports on its own, so two items of one class
 * write twice.
 */
#include "usbkey/report_usb_keys.h"

#include <algorithm>
#include <memory>

#include "config/check_config.h"
#include "usbkey/feitian_usb_key.h"
#include "usbkey/haitai_usb_key.h"
#include "usbkey/jianshi_usb_key.h"
#include "usbkey/key_libraries.h"

namespace usbkey {
namespace {

constexpr int kFirstCategory = 800;
constexpr int kLastCategory = 803;
constexpr int kFirstClearedItem = 2;
constexpr int kLastClearedItem = 7;
constexpr int kDriverVersionItem = 8;
// Masking off the top two bits lets an item also flagged absent, such as 5 | kStatusUsbKeyAbsent
// in the tests, still count as installable and be skipped.
constexpr std::int32_t kStateMask = 0x3FFFFFFF;
constexpr std::int32_t kStateInstallable = 5;

using AdapterFactory = std::unique_ptr<CUSBKey> (*)(const platform::DynamicLibrary& library);

template <typename Adapter>
std::unique_ptr<CUSBKey> MakeAdapter(const platform::DynamicLibrary& library) {
    return std::make_unique<Adapter>(library);
}

struct Brand {
    std::string_view className;
    int category;
    std::string_view libraryName;
    AdapterFactory make;
};

// No brand uses category 803: its items are only cleared.
constexpr Brand kBrands[] = {
    {"CHaitaiUSBKey", 800, CHaitaiUSBKey::kLibraryName, MakeAdapter<CHaitaiUSBKey>},
    {"CJianshiUSBKey", 801, CJianshiUSBKey::kLibraryName, MakeAdapter<CJianshiUSBKey>},
    {"CFeitianUSBKey", 802, CFeitianUSBKey::kLibraryName, MakeAdapter<CFeitianUSBKey>},
};

const Brand* FindBrand(std::string_view className) {
    for (const Brand& brand : kBrands) {
        // The match is exact and case-sensitive, so "chaitaiusbkey" or a trailing space finds no
        // brand.
        if (brand.className == className)
            return &brand;
    }
    return nullptr;
}

void ClearUsbKeyValues(KeyReportSink& page) {
    for (int category = kFirstCategory; category <= kLastCategory; ++category) {
        for (int item = kFirstClearedItem; item <= kLastClearedItem; ++item)
            page.ClearState(category, item);
    }
}

bool AnyIsZero(const std::vector<std::int32_t>& values) {
    return std::ranges::find(values, 0) != values.end();
}

bool AnyIsNonZero(const std::vector<std::int32_t>& values) {
    return std::ranges::any_of(values, [](std::int32_t value) { return value != 0; });
}

// Items 2 to 7: the first key's serial and certificates, the other values over all keys.
// A key is described only when one was found.
void ReportKeyValues(int category, const KeyInfo& info, KeyReportSink& page) {
    if (!info.serials.empty())
        page.SetStateText(category, 2, info.serials.front());
    if (!info.integrity.empty())
        page.SetState(category, 3, AnyIsZero(info.integrity) ? 1 : 0);
    if (!info.pinRetries.empty())
        page.SetState(category, 4, AnyIsZero(info.pinRetries) ? 1 : 0);
    if (!info.integrity.empty())
        page.SetState(category, 5, AnyIsNonZero(info.defaultPin) ? 1 : 0);
    // Without a key there is nothing to say about certificates: the page keeps them cleared.
    if (info.serials.empty())
        return;
    // Only the first key's certificate list is counted. A key without a list counts 0, and item 7
    // then becomes 1; two names on the first key give 6 = 2 and 7 = 0.
    const std::int32_t certificates =
        info.certificates.empty() ? 0 : static_cast<std::int32_t>(info.certificates.front().size());
    page.SetState(category, 6, certificates);
    page.SetState(category, 7, certificates == 0 ? 1 : 0);
}

}  // namespace

void ReportUsbKeys(KeyLibraries& libraries, const platform::FileSystem& files,
                   std::string_view programPath, const config::CheckConfig& config,
                   KeyReportSink& page) {
    ClearUsbKeyValues(page);
    for (const config::ComponentItem& item : config.items) {
        if (item.className.empty() || (item.status & kStateMask) == kStateInstallable)
            continue;
        const Brand* brand = FindBrand(item.className);
        if (!brand)
            continue;
        // The adapter is built even over the empty library that Load returns on failure; with no
        // libraries the tests expect nothing beyond the clearing to reach the page.
        const std::unique_ptr<CUSBKey> key = brand->make(
            libraries.Load(files, LibraryPathBesideProgram(programPath, brand->libraryName)));
        key->CollectKeyInfo();
        const KeyInfo& info = key->Info();
        // The absent flag holds back items 2 to 7 only: the driver version below is still written.
        if ((item.status & config::kStatusUsbKeyAbsent) == 0)
            ReportKeyValues(brand->category, info, page);
        // Item 8 is not part of the clearing, so a report without a version leaves whatever the
        // page held before.
        if (!info.driverVersion.empty())
            page.SetStateText(brand->category, kDriverVersionItem, info.driverVersion);
    }
}

}  // namespace usbkey
