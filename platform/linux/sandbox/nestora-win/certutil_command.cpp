// nestora-win certutil -user -addstore Root|CA FILE: adds the certificate in FILE (DER or
// PEM) to the current user's "ROOT" or "CA" store of the sandbox, replacing an earlier copy.
// FILE is a Windows path on the sandbox's drives ("C:\...") or a path of this system.
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/certificate_store.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/linux/sandbox/certificate_store_sandbox.h"
#include "platform/linux/sandbox/nestora-win/command.h"
#include "platform/text.h"

namespace nestora_win {
namespace {

// Exit codes: 2 when ParseArguments refuses the arguments, 1 for any failure after that (no
// stores, unknown store, unreadable file, no certificate, failed write), 0 on success.
constexpr int kCertutilSuccess = 0;
constexpr int kCertutilFailure = 1;
constexpr int kCertutilUsageError = 2;

constexpr char kCertutilUsage[] =
    "usage: nestora-win certutil -user [-f] -addstore Root|CA FILE\n"
    "  adds the certificate in FILE (DER or PEM) to the current user's store\n";

// Both fields hold the words exactly as typed; the store name reaches OpenSystemStore without any
// change of case.
struct AddStoreRequest {
    std::string store;
    std::string file;
};

// Options are written with "-" or "/", in any letter case, as certutil takes them.
std::optional<std::string> OptionName(const std::string& arg) {
    // A word needs a prefix and at least one more character, so "-" or "/" alone is not an option;
    // "/USER" yields "user". A non-option yields nullopt, which equals no name in ParseArguments
    // and so falls to its error branch.
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/'))
        return std::nullopt;
    return platform::AsciiLower(arg.substr(1));
}

// The request, or nothing after telling `err` what is wrong with the arguments.
std::optional<AddStoreRequest> ParseArguments(std::span<const std::string> args,
                                              std::ostream& err) {
    // Checked only after the loop, so -user may come before or after -addstore.
    bool currentUser = false;
    std::optional<AddStoreRequest> request;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto option = OptionName(args[i]);
        if (option == "user") {
            currentUser = true;
        } else if (option == "f") {
            // Adding always replaces an existing copy; the force option changes nothing.
        } else if (option == "addstore" && i + 2 < args.size() && !request) {
            // Reached only when a store and a file follow and no -addstore was taken before. With
            // {-user, -addstore, Root}, i is 1 and 1 + 2 < 3 fails, so "-addstore" itself is
            // reported as unexpected; a second -addstore is refused the same way.
            request = AddStoreRequest{args[i + 1], args[i + 2]};
            // Skips the store and file so they are not read as options.
            i += 2;
        } else {
            // Any other word ends here, including a stray positional such as a trailing "extra".
            err << "CertUtil: unexpected argument '" << args[i] << "'\n" << kCertutilUsage;
            return std::nullopt;
        }
    }
    // Tested before -user, so a lone "-user" reports the missing -addstore.
    if (!request) {
        err << "CertUtil: -addstore STORE FILE is missing\n" << kCertutilUsage;
        return std::nullopt;
    }
    if (!currentUser) {
        err << "CertUtil: only the current user's stores exist in the sandbox: add -user\n";
        return std::nullopt;
    }
    return request;
}

// Only the first two characters are checked: "C:\x" and "c:x" both count, but "\\server\x" does
// not.
bool IsWindowsPath(const std::string& path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::optional<std::vector<std::uint8_t>> ReadCertificateFile(platform::Context& context,
                                                             const std::string& file) {
    // A drive path is mapped through the sandbox's files when they exist; any other path, or a
    // drive path with no files, is used as it stands.
    const std::filesystem::path path = IsWindowsPath(file) && context.files
                                           ? context.files->ToNativePath(file)
                                           : std::filesystem::path(file);
    std::error_code error;
    // The error_code overload does not throw; a missing file or a directory gives nullopt, which
    // RunCertutil reports as unreadable.
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    // Only bad() is checked, because reaching end of file sets eof and fail, which is how this
    // read ends normally.
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// Parse, open the store, read, decode, then add: each failure writes to io.err and returns before
// the store is written, so a failing run leaves the stores as they were.
int RunCertutil(platform::Context& context, std::span<const std::string> args, CommandIo io) {
    const auto request = ParseArguments(args, io.err);
    if (!request)
        return kCertutilUsageError;

    if (!context.certificates) {
        io.err << "CertUtil: the sandbox has no certificate stores\n";
        return kCertutilFailure;
    }
    // The tests pass "Root", "ROOT" and "ca" successfully and expect "MY" to fail with exit code
    // 1.
    auto store = context.certificates->OpenSystemStore(request->store);
    if (!store) {
        io.err << "CertUtil: -addstore command FAILED: unknown store '" << request->store
               << "' (Root or CA)\n";
        return kCertutilFailure;
    }
    const auto bytes = ReadCertificateFile(context, request->file);
    if (!bytes) {
        io.err << "CertUtil: -addstore command FAILED: cannot read " << request->file << '\n';
        return kCertutilFailure;
    }
    const auto certificate = platform::DecodeCertificateFile(*bytes);
    if (!certificate) {
        io.err << "CertUtil: -addstore command FAILED: " << request->file
               << " holds no certificate (DER or PEM expected)\n";
        return kCertutilFailure;
    }
    // The only step that changes a store; its win error code is reduced to exit code 1.
    if (store->AddEncodedCertificate(*certificate) != win::ERROR_SUCCESS) {
        io.err << "CertUtil: -addstore command FAILED: the store cannot be written\n";
        return kCertutilFailure;
    }
    io.out << "Certificate added to store " << request->store << ".\n"
           << "CertUtil: -addstore command completed successfully.\n";
    return kCertutilSuccess;
}

}  // namespace

// main lowercases the name given on the command line, so "CERTUTIL.EXE" also reaches RunCertutil.
NESTORA_WIN_COMMAND("certutil", "certutil -user [-f] -addstore Root|CA FILE", RunCertutil);

}  // namespace nestora_win
