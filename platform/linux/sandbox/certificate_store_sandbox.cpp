/*
 * Keeps the sandbox's ROOT and CA certificate stores as folders of DER files, each named by the
 * SHA-1 hex of its bytes, so adding the same certificate again rewrites one file. A stores object
 * opens either store by case-insensitive name and hands each ROOT store a shared PromptSlot that
 * is asked before a new root is written. Bytes must be exactly one DER certificate both when added
 * and when read back. Free functions turn a list of certificates into one PEM bundle and a DER or
 * PEM file into DER bytes.
 */
#include "platform/linux/sandbox/certificate_store_sandbox.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "platform/linux/sandbox/sandbox.h"
#include "platform/linux/x509_pointer.h"
#include "platform/text.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The only names that open a store; this spelling also names the folders.
constexpr std::array<const char*, 2> kStoreNames = {"ROOT", "CA"};

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPointer = std::unique_ptr<BIO, BioDeleter>;

// The certificate when `der` is exactly one DER-encoded certificate and nothing more.
X509Pointer ParseDer(std::span<const std::uint8_t> der) {
    const unsigned char* cursor = der.data();
    X509Pointer certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    // d2i_X509 may stop before the end of the span; a cursor short of the end means trailing
    // bytes, e.g. a certificate followed by one zero byte, and those bytes are refused.
    if (!certificate || cursor != der.data() + der.size())
        return nullptr;
    return certificate;
}

std::string Sha1Hex(std::span<const std::uint8_t> bytes) {
    // The twenty digest bytes become forty lowercase hex characters, two per byte; the three-char
    // buffer holds one pair and its terminator.
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(bytes.data(), bytes.size(), digest.data());
    std::string hex;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

std::optional<EncodedCertificate> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return EncodedCertificate(std::istreambuf_iterator<char>(in), {});
}

// Writes through a temporary file and a rename, so a reader never sees half a certificate.
bool WriteFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // The process id in the temporary name keeps two processes writing the same certificate from
    // sharing one temporary file.
    const fs::path temporary =
        path.parent_path() / (path.filename().string() + ".tmp" + std::to_string(getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            return false;
    }
    std::error_code error;
    // rename replaces a file of the same name, so re-adding a certificate overwrites it in one
    // step.
    fs::rename(temporary, path, error);
    if (error)
        fs::remove(temporary, error);
    return !error;
}

// The question asked before a root authority is added, shared by the stores and every store
// opened from them.
class PromptSlot {
public:
    void Set(RootAdditionPrompt prompt) {
        std::lock_guard lock(mutex_);
        prompt_ = std::move(prompt);
    }
    // Accepted when no prompt is set.
    bool Accepts(std::span<const std::uint8_t> der) const {
        // The prompt is copied under the lock and called outside it, so a slow prompt does not
        // hold the lock and Set may run meanwhile.
        RootAdditionPrompt prompt;
        {
            std::lock_guard lock(mutex_);
            prompt = prompt_;
        }
        if (!prompt)
            return true;
        const auto summary = SummarizeCertificate(der);
        // Bytes that cannot be summarized are refused without asking.
        return summary && prompt(*summary);
    }

private:
    mutable std::mutex mutex_;
    RootAdditionPrompt prompt_;
};

class SandboxCertificateStore : public CertificateStore {
public:
    // `prompt` is set for a store whose new certificates the user must accept.
    SandboxCertificateStore(fs::path folder, std::shared_ptr<const PromptSlot> prompt)
        : folder_(std::move(folder)), prompt_(std::move(prompt)) {}

    win::LONG AddEncodedCertificate(std::span<const std::uint8_t> der) override {
        // Checked before anything else, so bad bytes give ERROR_BAD_FORMAT without the prompt
        // being asked.
        if (!ParseDer(der))
            return win::ERROR_BAD_FORMAT;
        const fs::path file = folder_ / (Sha1Hex(der) + ".der");
        std::error_code error;
        // Only a store with a prompt asks, and only for a file not yet present, so re-adding a
        // known certificate succeeds silently; an error from exists counts as absent and the
        // prompt is asked.
        if (prompt_ && !fs::exists(file, error) && !prompt_->Accepts(der))
            return win::ERROR_CANCELLED;
        return WriteFileAtomically(file, der) ? win::ERROR_SUCCESS : win::ERROR_ACCESS_DENIED;
    }

    std::vector<EncodedCertificate> Certificates() const override {
        std::vector<fs::path> files;
        std::error_code error;
        // A missing or unreadable folder sets error and yields no entries, so the store reads as
        // empty.
        for (const auto& entry : fs::directory_iterator(folder_, error)) {
            if (entry.path().extension() == ".der" && entry.is_regular_file(error))
                files.push_back(entry.path());
        }
        // Sorting by path orders certificates by their hash names, not by when they were added.
        std::sort(files.begin(), files.end());
        std::vector<EncodedCertificate> certificates;
        for (const auto& file : files) {
            if (auto bytes = ReadFileBytes(file); bytes && ParseDer(*bytes)) {
                certificates.push_back(std::move(*bytes));
            }
        }
        return certificates;
    }

private:
    fs::path folder_;
    std::shared_ptr<const PromptSlot> prompt_;
};

class SandboxCertificateStores : public CertificateStores {
public:
    explicit SandboxCertificateStores(fs::path folder) : folder_(std::move(folder)) {}

    std::unique_ptr<CertificateStore> OpenSystemStore(std::string_view name) override {
        const auto known =
            std::find_if(kStoreNames.begin(), kStoreNames.end(),
                         [&](const char* store) { return EqualsIgnoreCase(store, name); });
        if (known == kStoreNames.end())
            return nullptr;
        // The folder takes the spelling from kStoreNames, so "root" and "ROOT" open the same
        // folder.
        const fs::path storeFolder = folder_ / *known;
        std::error_code error;
        fs::create_directories(storeFolder, error);
        if (error)
            return nullptr;
        const bool isRoot = std::string_view(*known) == "ROOT";
        // Each ROOT store shares this object's prompt slot, so a store opened before
        // SetRootAdditionPrompt still sees the later prompt; CA stores get none and never ask.
        return std::make_unique<SandboxCertificateStore>(storeFolder, isRoot ? prompt_ : nullptr);
    }

    void SetRootAdditionPrompt(RootAdditionPrompt prompt) override {
        prompt_->Set(std::move(prompt));
    }

private:
    fs::path folder_;
    // Made with the stores object and shared with each ROOT store, which may outlive it.
    std::shared_ptr<PromptSlot> prompt_ = std::make_shared<PromptSlot>();
};

}  // namespace

std::unique_ptr<CertificateStores> MakeSandboxCertificateStores(const fs::path& sandboxRoot) {
    return std::make_unique<SandboxCertificateStores>(
        SandboxLayout{sandboxRoot}.CertificateStores());
}

std::string EncodePemBundle(const std::vector<EncodedCertificate>& certificates) {
    BioPointer bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return {};
    for (const auto& der : certificates) {
        if (X509Pointer certificate = ParseDer(der))
            PEM_write_bio_X509(bio.get(), certificate.get());
    }
    char* data = nullptr;
    // The pointer is into the BIO's own buffer, so the text is copied out before the BIO is freed;
    // no certificates give an empty string.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string SandboxRootCertificatesPem(const std::filesystem::path& sandboxRoot) {
    // A new stores object per call reads the store's current files each time.
    const auto root = MakeSandboxCertificateStores(sandboxRoot)->OpenSystemStore("ROOT");
    return root ? EncodePemBundle(root->Certificates()) : std::string();
}

std::optional<EncodedCertificate> DecodeCertificateFile(std::span<const std::uint8_t> bytes) {
    // Exact DER is tried first; anything else is read as PEM, and only the first certificate of a
    // bundle is returned.
    if (ParseDer(bytes))
        return EncodedCertificate(bytes.begin(), bytes.end());
    BioPointer bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio)
        return std::nullopt;
    X509Pointer certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate)
        return std::nullopt;
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the output itself, which is copied and then released with
    // OPENSSL_free.
    const int size = i2d_X509(certificate.get(), &der);
    if (size <= 0)
        return std::nullopt;
    EncodedCertificate encoded(der, der + size);
    OPENSSL_free(der);
    return encoded;
}

}  // namespace platform
