// The Haitai USB keys, through the management library "SorvelWizard.dll" beside the program.
#pragma once

#include <string_view>

#include "usbkey/usb_key.h"

namespace usbkey {

class CHaitaiUSBKey : public CUSBKey {
public:
    static constexpr std::string_view kLibraryName = "SorvelWizard.dll";

    explicit CHaitaiUSBKey(const platform::DynamicLibrary& library) : CUSBKey(library) {}

    void CollectKeyInfo() override;
};

}  // namespace usbkey
