// TCP sockets on 127.0.0.1 for the servers that tests run inside their own program: the few
// calls they make, over the BSD sockets of Linux (loopback_socket_posix.cpp) or Winsock
// (windows/loopback_socket_winsock.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace nestora_test::loopback {

using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

// Holds the system's socket library for its lifetime (Winsock needs this; Linux does not).
class SocketLibrary {
public:
    SocketLibrary();
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;
};

// A socket listening on a free port of 127.0.0.1 and that port, or kNoSocket.
Socket Listen(int& port);
// The next connection, or kNoSocket.
Socket Accept(Socket listener);
// A connection to the port, or kNoSocket.
Socket Connect(int port);
// What the calls answer: the count of bytes, 0 at the end, below 0 on failure. Sending never
// raises a signal when the other end has gone.
long Receive(Socket socket, char* buffer, std::size_t size);
long Send(Socket socket, const char* data, std::size_t size);
// Ends the sending side (the other end reads the end of the stream).
void EndSending(Socket socket);
// Makes each Receive give up after `milliseconds` without data.
void SetReceiveTimeout(Socket socket, unsigned milliseconds);
void Close(Socket socket);

// A port on 127.0.0.1 where nothing listens: bound once, then closed.
int ClosedPort();

}  // namespace nestora_test::loopback
