// The Jianshi USB keys, through the management library "SVDLL_Jansh.dll" beside the program.
#pragma once

#include <string_view>

#include "usbkey/usb_key.h"

namespace usbkey {

class CJianshiUSBKey : public CUSBKey {
public:
    static constexpr std::string_view kLibraryName = "SVDLL_Jansh.dll";

    explicit CJianshiUSBKey(const platform::DynamicLibrary& library) : CUSBKey(library) {}

    void CollectKeyInfo() override;
};

}  // namespace usbkey
