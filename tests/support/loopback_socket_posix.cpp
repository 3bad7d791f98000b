/*
 * Implements the loopback calls over Linux BSD sockets. Each Socket holds a plain file descriptor,
 * and kNoSocket stands for -1. Listen and ClosedPort both go through BindFreePort, which binds
 * port 0 so that the kernel picks a free port, then reads that port back with getsockname. Every
 * socket is opened close-on-exec, so programs the tests start do not inherit it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "tests/support/loopback_socket.h"

namespace nestora_test::loopback {
namespace {

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// A socket bound to a free port of 127.0.0.1, and that port.
int BindFreePort(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(0);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        // Each failure closes whatever was opened and reports -1, which Listen passes on unchanged
        // as kNoSocket.
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

// Linux needs no library setup, so holding one does nothing.
SocketLibrary::SocketLibrary() = default;
SocketLibrary::~SocketLibrary() = default;

Socket Listen(int& port) {
    const int fd = BindFreePort(port);
    if (fd >= 0 && ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return kNoSocket;
    }
    return fd;
}

Socket Accept(Socket listener) {
    const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? kNoSocket : fd;
}

Socket Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return kNoSocket;
}

long Receive(Socket socket, char* buffer, std::size_t size) {
    return ::recv(static_cast<int>(socket), buffer, size, 0);
}

long Send(Socket socket, const char* data, std::size_t size) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE, which
    // would end the test program.
    return ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
}

void EndSending(Socket socket) {
    ::shutdown(static_cast<int>(socket), SHUT_WR);
}

void SetReceiveTimeout(Socket socket, unsigned milliseconds) {
    timeval patience{};
    // For 1500 ms this gives tv_sec 1 and tv_usec 500 * 1000 = 500000.
    patience.tv_sec = milliseconds / 1000;
    patience.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
}

void Close(Socket socket) {
    if (socket != kNoSocket)
        ::close(static_cast<int>(socket));
}

// Returns 0 when no port could be bound; once the socket is closed nothing listens on the port,
// though another program may take it.
int ClosedPort() {
    int port = 0;
    const int fd = BindFreePort(port);
    if (fd < 0)
        return 0;
    ::close(fd);
    return port;
}

}  // namespace nestora_test::loopback
