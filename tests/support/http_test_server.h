// A small HTTP server on 127.0.0.1 inside a test program, for the tests of the internet layer on
// either system: one thread accepts, one thread per connection answers once and closes. Its
// paths answer in the ways a client must cope with:
//   /bytes?n=N      200, length N, byte i of the body is i % 256 (BytePattern)
//   /chunked?n=N    the same body in chunked encoding, no length
//   /nolength       200, a body without a length, ended by closing the connection
//   /short          200, announces 62 bytes, sends 20 and closes
//   /stall          200, announces 100 bytes, sends the first 10 and no more until the server
//                   stops
//   /trickle        a header line every 200 ms, never the end of the headers
//   /redirect?to=U  302 to U
//   /error          500 with a short page
//   anything else   404 with a short page
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace nestora_test {

// `size` bytes, byte i being i % 256.
std::string BytePattern(std::size_t size);

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // 0 when the server could not listen.
    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;
    // How many requests for `path` (without the query) have been answered or are being answered.
    int Requests(const std::string& path);

private:
    void AcceptConnections();
    void Answer(loopback::Socket client);
    void SendTrickle(loopback::Socket client);
    // Waits until the server stops or `milliseconds` have passed; true when it stops.
    bool WaitForStop(unsigned milliseconds);

    loopback::SocketLibrary library_;
    loopback::Socket listener_ = loopback::kNoSocket;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<std::thread> connections_;
    std::vector<std::string> requestedPaths_;
};

}  // namespace nestora_test
