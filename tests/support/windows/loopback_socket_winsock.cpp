#include <winsock2.h>

#include "tests/support/loopback_socket.h"

namespace nestora_test::loopback {
namespace {

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

SOCKET Native(Socket socket) {
    return static_cast<SOCKET>(socket);
}

Socket Wrapped(SOCKET socket) {
    // Callers compare against kNoSocket only, so INVALID_SOCKET is mapped to it here.
    return socket == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(socket);
}

// A socket bound to a free port of 127.0.0.1, and that port.
SOCKET BindFreePort(int& port) {
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Port 0 lets the system choose a free port, and getsockname reads back which one it chose
    // (for example 54321 goes into `port`). On failure `port` is left as it was.
    sockaddr_in address = LoopbackAddress(0);
    int size = sizeof address;
    if (socket == INVALID_SOCKET ||
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (socket != INVALID_SOCKET)
            ::closesocket(socket);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return socket;
}

}  // namespace

SocketLibrary::SocketLibrary() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
}

SocketLibrary::~SocketLibrary() {
    ::WSACleanup();
}

Socket Listen(int& port) {
    const SOCKET socket = BindFreePort(port);
    // If listen fails, the socket that is already bound is closed, so it does not leak. A failed
    // bind arrives here as INVALID_SOCKET and leaves as kNoSocket.
    if (socket != INVALID_SOCKET && ::listen(socket, SOMAXCONN) != 0) {
        ::closesocket(socket);
        return kNoSocket;
    }
    return Wrapped(socket);
}

Socket Accept(Socket listener) {
    return Wrapped(::accept(Native(listener), nullptr, nullptr));
}

Socket Connect(int port) {
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in address = LoopbackAddress(port);
    if (socket != INVALID_SOCKET &&
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return Wrapped(socket);
    }
    if (socket != INVALID_SOCKET)
        ::closesocket(socket);
    return kNoSocket;
}

// Returns recv's count: 0 once the peer has ended sending, and SOCKET_ERROR (-1) on failure or
// when a SetReceiveTimeout limit runs out.
long Receive(Socket socket, char* buffer, std::size_t size) {
    return ::recv(Native(socket), buffer, static_cast<int>(size), 0);
}

long Send(Socket socket, const char* data, std::size_t size) {
    return ::send(Native(socket), data, static_cast<int>(size), 0);
}

void EndSending(Socket socket) {
    ::shutdown(Native(socket), SD_SEND);
}

void SetReceiveTimeout(Socket socket, unsigned milliseconds) {
    // Winsock's SO_RCVTIMEO takes a DWORD of milliseconds, not a timeval.
    const DWORD patience = milliseconds;
    ::setsockopt(Native(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience),
                 sizeof patience);
}

void Close(Socket socket) {
    if (socket != kNoSocket)
        ::closesocket(Native(socket));
}

int ClosedPort() {
    // The port was free a moment ago and is closed again, so nothing here listens on it.
    SocketLibrary library;
    int port = 0;
    const SOCKET socket = BindFreePort(port);
    if (socket == INVALID_SOCKET)
        return 0;
    ::closesocket(socket);
    return port;
}

}  // namespace nestora_test::loopback
