#include "tests/e2e/wine/wine_prefix.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <utility>

namespace nestora_test {
namespace {

namespace fs = std::filesystem;

std::string WineSettingsScript() {
    return ShellQuote((SourceDir() / "tests" / "wine" / "wine_environment.sh").string());
}

}  // namespace

fs::path WindowsBuildDir() {
    return NESTORA_WINDOWS_BUILD_DIR;
}

fs::path WindowsBinDir() {
    return WindowsBuildDir() / "bin";
}

bool WineAvailable() {
    return RunShell("command -v wine >/dev/null 2>&1").exitCode == 0;
}

WinePrefix::WinePrefix(std::string_view name, std::string display) : display_(std::move(display)) {
    const fs::path templatePrefix = NESTORA_WINE_TEMPLATE;
    path_ = fs::path(NESTORA_WINE_DIR) / "e2e" / name;
    std::error_code error;
    if (!fs::is_directory(templatePrefix, error)) {
        error_ = "no template prefix " + templatePrefix.string() +
                 " (made by the e2e_wine_template_prefix or e2e_wine32_template_prefix test)";
        return;
    }
    fs::remove_all(path_, error);
    fs::create_directories(path_.parent_path(), error);
    const RunResult copied = RunShell("cp -a " + ShellQuote(templatePrefix.string()) + " " +
                                      ShellQuote(path_.string()) + " 2>&1");
    if (copied.exitCode != 0) {
        error_ = "cannot copy the template prefix: " + copied.output;
        return;
    }
    // The prefix's server and system processes start detached from this test's pipes, which
    // they would otherwise hold open after the command that started them has ended.
    const RunResult started = RunShell(Environment() + "start_wine_prefix 2>&1");
    serverStarted_ = started.exitCode == 0;
    if (!serverStarted_) {
        error_ = "cannot start the prefix's Wine server: " + started.output;
        return;
    }
    // No window manager runs on a test's display: Wine manages no window there, so it does not
    // wait (two seconds, each time) for a manager to withdraw a window that is hidden.
    if (!display_.empty() &&
        Wine("reg add 'HKCU\\Software\\Wine\\X11 Driver' /v Managed /d N /f").exitCode != 0) {
        error_ = "cannot tell Wine that no window manager runs";
        return;
    }
    ready_ = true;
}

WinePrefix::~WinePrefix() {
    if (!serverStarted_)
        return;
    RunShell(Environment() + "wineserver --kill >/dev/null 2>&1; " + Environment() +
             "wineserver --wait >/dev/null 2>&1");
    if (!::testing::Test::HasFailure()) {
        std::error_code error;
        fs::remove_all(path_, error);
    }
}

std::string WinePrefix::Environment() const {
    std::string words = "export NESTORA_WINE32_DIR=" + ShellQuote(NESTORA_WINE32_DIR) + "; . " +
                        WineSettingsScript() + " && WINEPREFIX=" + ShellQuote(path_.string());
    if (!display_.empty())
        words += " DISPLAY=" + ShellQuote(display_);
    return words + " ";
}

RunResult WinePrefix::Wine(const std::string& command, const std::string& environment) const {
    return RunShell(Environment() + environment + " wine " + command + " </dev/null 2>&1");
}

bool WinePrefix::SetWindowsVersion(std::string_view version) const {
    if (Wine("winecfg -v " + std::string(version)).exitCode == 0)
        return true;
    // The 64-bit winecfg offers Windows XP only as its x64 edition; Wine's own per-user
    // setting gives a 64-bit process the 32-bit XP as well.
    return Wine("reg add 'HKCU\\Software\\Wine' /v Version /t REG_SZ /d " + ShellQuote(version) +
                " /f")
               .exitCode == 0;
}

namespace {

std::string Hex(const unsigned char* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

void AppendDword(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

bool WinePrefix::TrustRootAuthority(const std::string& der) const {
    unsigned char thumbprint[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(der.data()), der.size(), thumbprint);
    // One property of the serialized element: the certificate's encoding (CERT_CERT_PROP_ID).
    constexpr std::uint32_t kCertificateProperty = 32;
    std::string blob;
    AppendDword(blob, kCertificateProperty);
    AppendDword(blob, 1);
    AppendDword(blob, static_cast<std::uint32_t>(der.size()));
    blob += der;
    const std::string key = "HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" +
                            Hex(thumbprint, sizeof thumbprint);
    return Wine("reg add " + ShellQuote(key) + " /v Blob /t REG_BINARY /d " +
                Hex(reinterpret_cast<const unsigned char*>(blob.data()), blob.size()) + " /f")
               .exitCode == 0;
}

bool WinePrefix::KeyExists32(const std::string& key) const {
    return Wine("reg query " + ShellQuote(key) + " /reg:32").exitCode == 0;
}

bool WinePrefix::KeyExists64(const std::string& key) const {
    return Wine("reg query " + ShellQuote(key) + " /reg:64").exitCode == 0;
}

}  // namespace nestora_test
