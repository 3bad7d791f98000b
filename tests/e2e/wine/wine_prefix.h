// A Wine prefix of its own for one test: a copy of the template prefix (made by the
// e2e_wine_template_prefix test, shared with the Windows build's suites, or by
// e2e_wine32_template_prefix for the i686 build's Wine with its 32-bit side), quiet as
// tests/wine/wine_environment.sh sets Wine up and headless unless given an X display, its Wine
// server stopped and the folder removed when the object goes (kept when the test failed, for a
// look).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/shell.h"

namespace nestora_test {

// The Windows build (build-windows/x86_64, or build-windows/i686 in e2e_wine32_test, unless the
// build says otherwise) and its programs.
std::filesystem::path WindowsBuildDir();
std::filesystem::path WindowsBinDir();
// `wine` is on PATH.
bool WineAvailable();

class WinePrefix {
public:
    // `display`: the X display (":N") the prefix's programs show their windows on; none when
    // empty. The prefix's session starts on it, so it holds for every program.
    explicit WinePrefix(std::string_view name, std::string display = {});
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Error() const { return error_; }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path DriveC() const { return path_ / "drive_c"; }

    // Runs `wine COMMAND` in this prefix with `environment` ("NAME=value ..." for the Windows
    // process) before it; standard input empty, errors with the output.
    RunResult Wine(const std::string& command, const std::string& environment = {}) const;
    // The shell's words that put a command in this prefix: Wine's settings, then WINEPREFIX
    // (and DISPLAY when the prefix has one).
    std::string Environment() const;
    // Switches the Windows version Wine reports, as winecfg -v does.
    bool SetWindowsVersion(std::string_view version) const;
    // Puts a certificate (DER) into the current user's ROOT store, where the system keeps it
    // in the registry: under its SHA-1 thumbprint, as a serialized element holding the
    // encoding. Programs started afterwards trust it (Wine reads the store once per process).
    bool TrustRootAuthority(const std::string& der) const;
    // The registry key `key` exists in the 32-bit view (what a 32-bit program sees), or in the
    // 64-bit one.
    bool KeyExists32(const std::string& key) const;
    bool KeyExists64(const std::string& key) const;

private:
    std::filesystem::path path_;
    std::string display_;
    bool serverStarted_ = false;
    bool ready_ = false;
    std::string error_;
};

}  // namespace nestora_test
