// Why a GET of the program failed, in terms that tell the cases apart for whoever reads a
// console run or its JSON report: the network's error code sorted into a few kinds (time-out,
// name not found, no connection, certificate refused, TLS protocol), or what the answer lacked.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace config {

enum class FetchFailureKind {
    None,
    TimedOut,            // no answer within the time-out or the request's time limit
    NameNotResolved,     // the server's name could not be resolved
    CannotConnect,       // nothing accepted the connection
    CertificateRefused,  // the server's certificate was not accepted
    TlsProtocol,         // no secure channel: no TLS version or cipher both sides allow
    ConnectionFailed,    // another network error (reset, cut, an invalid answer)
    HttpStatus,          // the server answered with a status other than 200
    IncompleteBody,      // the body's size differs from the length the server announced
    TooLarge,            // the body is larger than the program takes
    EmptyBody,           // 200 with nothing in it
    NoMemory,            // memory ran out while the body was read
};

struct FetchFailure {
    FetchFailureKind kind = FetchFailureKind::None;
    // The network's error code (12xxx) or, with HttpStatus, the status; 0 otherwise.
    win::DWORD code = 0;
    // The network layer's own message, when it gave one.
    std::string message;

    explicit operator bool() const { return kind != FetchFailureKind::None; }
};

// The kind of a network error code raised by the internet layer.
FetchFailureKind KindOfInternetError(win::DWORD code);

// A short stable name for reports ("timeout", "name-not-resolved", "tls-protocol", ...).
std::string_view FetchFailureName(FetchFailureKind kind);
// One line for the user, in the program's language, with the code where there is one.
std::string DescribeFetchFailure(const FetchFailure& failure);

}  // namespace config
