/*
 * Builds each named preset on demand, starting from a default WindowsProfile and overriding only
 * the fields that differ. Later presets derive from earlier ones: XP x64 from XP, Server 2003 from
 * XP x64, Server 2008 from Vista, and Server 2012 from Windows 8. A table pairs each name with a
 * factory function. Lookup walks the table case-insensitively and builds a fresh profile on every
 * call, and the name list follows table order.
 */
#include "platform/linux/sandbox/profile_presets.h"

#include "platform/text.h"

namespace platform {
namespace {

// Only the architecture differs from WindowsProfile's defaults.
WindowsProfile Windows7(std::uint16_t architecture) {
    WindowsProfile profile;
    profile.processorArchitecture = architecture;
    return profile;
}

WindowsProfile WindowsXp() {
    WindowsProfile profile;
    profile.majorVersion = 5;
    profile.minorVersion = 1;
    profile.buildNumber = 2600;
    profile.csdVersion = "Service Pack 3";
    profile.servicePackMajor = 3;
    profile.processorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    profile.productInfo = PRODUCT_UNDEFINED;
    profile.productName = "Microsoft Windows XP";
    profile.ieVersion = "8.0.6001.18702";
    // Set explicitly, so no svcVersion carries over from the defaults.
    profile.ieSvcVersion = "";
    return profile;
}

WindowsProfile WindowsXpX64() {
    WindowsProfile profile = WindowsXp();
    profile.minorVersion = 2;
    profile.buildNumber = 3790;
    profile.csdVersion = "Service Pack 2";
    profile.servicePackMajor = 2;
    profile.processorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    return profile;
}

WindowsProfile WindowsVista() {
    WindowsProfile profile;
    profile.majorVersion = 6;
    profile.minorVersion = 0;
    profile.buildNumber = 6002;
    profile.csdVersion = "Service Pack 2";
    profile.servicePackMajor = 2;
    profile.processorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    profile.productInfo = PRODUCT_BUSINESS;
    profile.productName = "Windows Vista (TM) Business";
    profile.ieVersion = "9.0.8112.16421";
    profile.ieSvcVersion = "";
    return profile;
}

// Shared base for 8, 8.1 and 10: no service pack and the Professional product. The major version
// is left at the default, and Windows10 overrides it to 10.
WindowsProfile WindowsWithoutServicePack(win::DWORD minor, win::DWORD build, const char* name) {
    WindowsProfile profile;
    profile.minorVersion = minor;
    profile.buildNumber = build;
    profile.csdVersion = "";
    profile.servicePackMajor = 0;
    profile.productInfo = PRODUCT_PROFESSIONAL;
    profile.productName = name;
    return profile;
}

WindowsProfile Windows8() {
    WindowsProfile profile = WindowsWithoutServicePack(2, 9200, "Windows 8 Pro");
    profile.ieVersion = "9.10.9200.16384";
    profile.ieSvcVersion = "10.0.9200.16384";
    return profile;
}

WindowsProfile Windows81() {
    WindowsProfile profile = WindowsWithoutServicePack(3, 9600, "Windows 8.1 Pro");
    profile.ieVersion = "9.11.9600.17031";
    profile.ieSvcVersion = "11.0.9600.17031";
    return profile;
}

WindowsProfile Windows10() {
    WindowsProfile profile = WindowsWithoutServicePack(0, 19045, "Windows 10 Pro");
    profile.majorVersion = 10;
    profile.ieVersion = "9.11.19041.0";
    profile.ieSvcVersion = "11.1.19041.0";
    return profile;
}

// Turns a workstation profile into its server form by product type, product code, suite mask and
// name. The version numbers stay those of the profile passed in.
WindowsProfile AsServer(WindowsProfile profile, win::DWORD productInfo, std::uint16_t suiteMask,
                        const char* name) {
    profile.productType = VER_NT_SERVER;
    profile.productInfo = productInfo;
    profile.suiteMask = suiteMask;
    profile.productName = name;
    return profile;
}

// Takes XP x64's version 5.2, build 3790 and Service Pack 2, then switches back to 32-bit Intel.
// r2 only sets serverR2 and picks the name.
WindowsProfile Server2003(bool r2) {
    WindowsProfile profile = WindowsXpX64();
    profile.processorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    profile.serverR2 = r2;
    return AsServer(profile, PRODUCT_UNDEFINED, VER_SUITE_TERMINAL | VER_SUITE_SINGLEUSERTS,
                    r2 ? "Microsoft Windows Server 2003 R2" : "Microsoft Windows Server 2003");
}

WindowsProfile Server2008() {
    WindowsProfile profile = WindowsVista();
    profile.processorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    return AsServer(profile, PRODUCT_STANDARD_SERVER, VER_SUITE_TERMINAL | VER_SUITE_SINGLEUSERTS,
                    "Windows Server (R) 2008 Standard");
}

// The default profile's version and architecture, presented as an Enterprise server.
WindowsProfile Server2008R2() {
    return AsServer(WindowsProfile(), PRODUCT_ENTERPRISE_SERVER,
                    VER_SUITE_ENTERPRISE | VER_SUITE_TERMINAL | VER_SUITE_SINGLEUSERTS,
                    "Windows Server 2008 R2 Enterprise");
}

WindowsProfile Server2012() {
    return AsServer(Windows8(), PRODUCT_STANDARD_SERVER,
                    VER_SUITE_TERMINAL | VER_SUITE_SINGLEUSERTS, "Windows Server 2012 Standard");
}

// make is a plain function pointer; the captureless lambdas in the table convert to it.
struct Preset {
    const char* name;
    WindowsProfile (*make)();
};

const Preset kPresets[] = {
    {"7-sp1-64", [] { return Windows7(PROCESSOR_ARCHITECTURE_AMD64); }},
    {"7-sp1-32", [] { return Windows7(PROCESSOR_ARCHITECTURE_INTEL); }},
    {"xp-sp3-32", WindowsXp},
    {"xp-x64", WindowsXpX64},
    {"vista", WindowsVista},
    {"8", Windows8},
    {"8.1", Windows81},
    {"10", Windows10},
    {"2003", [] { return Server2003(false); }},
    {"2003-r2", [] { return Server2003(true); }},
    {"2008", Server2008},
    {"2008-r2", Server2008R2},
    {"2012", Server2012},
};

}  // namespace

std::optional<WindowsProfile> FindProfilePreset(std::string_view name) {
    for (const Preset& preset : kPresets) {
        // The first match wins. Each call returns a newly built profile, so callers may change it
        // freely.
        if (EqualsIgnoreCase(name, preset.name))
            return preset.make();
    }
    return std::nullopt;
}

std::vector<std::string> ProfilePresetNames() {
    std::vector<std::string> names;
    for (const Preset& preset : kPresets)
        names.emplace_back(preset.name);
    return names;
}

}  // namespace platform
