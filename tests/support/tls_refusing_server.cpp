/*
 * Runs a loopback server that answers each TLS client with a fatal protocol_version alert and
 * counts the refusals. A background thread started by the constructor accepts connections one at a
 * time: it drains the hello, writes the alert, then closes the connection. Polling every 100 ms
 * lets the thread notice stopping_, which the destructor sets before joining it.
 */
#include "tests/support/tls_refusing_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace nestora_test {
namespace {

// A TLS record of type alert (21) in version 3.1, two bytes long: level fatal (2),
// description protocol_version (70).
constexpr std::uint8_t kProtocolVersionAlert[] = {21, 3, 1, 0, 2, 2, 70};
constexpr int kPollMs = 100;

// Reads what the client sent first (its hello), at most until it pauses.
void ReadHello(int connection) {
    char buffer[4096];
    pollfd ready{connection, POLLIN, 0};
    // Stops after 100 ms without data, at the end of the stream, or on a read error.
    while (::poll(&ready, 1, kPollMs) == 1 && ::read(connection, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

TlsRefusingServer::TlsRefusingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(listener_, 8) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
        // The thread starts only once listening has succeeded, so after a failed setup the
        // destructor finds no thread to join.
        thread_ = std::thread([this] { Serve(); });
    }
}

TlsRefusingServer::~TlsRefusingServer() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
}

void TlsRefusingServer::Serve() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, kPollMs) != 1)
            continue;
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0)
            continue;
        ReadHello(connection);
        [[maybe_unused]] const ssize_t written =
            ::write(connection, kProtocolVersionAlert, sizeof kProtocolVersionAlert);
        ::close(connection);
        ++refused_;
    }
}

}  // namespace nestora_test
