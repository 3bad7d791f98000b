// The USB-key values of the page (categories 800 to 803): cleared, then filled for every
// configured item whose adapter class names one of the brands.
#pragma once

#include <cstdint>
#include <string_view>

namespace config {
struct CheckConfig;
}
namespace platform {
class FileSystem;
}

namespace usbkey {

class KeyLibraries;

// The page's setState and clearState, as far as the key report writes them.
class KeyReportSink {
public:
    virtual ~KeyReportSink() = default;
    virtual void ClearState(int category, int item) = 0;
    virtual void SetState(int category, int item, std::int32_t value) = 0;
    virtual void SetStateText(int category, int item, std::string_view text) = 0;
};

// `programPath` is the program file's Windows path (GetModuleFileName); the makers' libraries
// are taken from its folder through `libraries`, which keeps them loaded for the run. Runs on
// the user-interface thread after component detection.
void ReportUsbKeys(KeyLibraries& libraries, const platform::FileSystem& files,
                   std::string_view programPath, const config::CheckConfig& config,
                   KeyReportSink& page);

}  // namespace usbkey
