#include "tests/support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nestora_test {

SilentServer::SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(listener_, 4) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
    Close();
}

bool SilentServer::AwaitConnection(std::chrono::milliseconds limit) {
    pollfd ready{listener_, POLLIN, 0};
    // Polling first keeps accept from blocking beyond `limit`; a timeout or a poll error reports
    // false.
    if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1)
        return false;
    connection_ = ::accept(listener_, nullptr, nullptr);
    return connection_ >= 0;
}

void SilentServer::Close() {
    // Resetting each descriptor to -1 lets the destructor call Close again after an explicit Close
    // without closing anything twice.
    for (int* fd : {&connection_, &listener_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

}  // namespace nestora_test
