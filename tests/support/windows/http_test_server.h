// A small HTTP server on 127.0.0.1 inside a Windows test program, for the tests of the
// internet layer: one Winsock thread accepts, one thread per connection answers once and
// closes. Its paths answer in the ways a client must cope with:
//   /bytes?n=N      200, length N, byte i of the body is i % 256
//   /chunked?n=N    the same body in chunked encoding, no length
//   /nolength       200, a body without a length, ended by closing the connection
//   /short          200, announces 62 bytes, sends 20 and closes
//   /stall          200, announces 100 bytes and sends none until the server stops
//   /trickle        a header line every 200 ms, never the end of the headers
//   /redirect?to=U  302 to U
//   anything else   404 with a short page
// Header-only, since only the Windows tests use it.
#pragma once

#include <winsock2.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nestora_test {

inline std::string BytePattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

// A port on 127.0.0.1 where nothing listens: bound once, then closed.
inline int ClosedPort() {
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    closesocket(probe);
    return port;
}

class HttpTestServer {
public:
    HttpTestServer() {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (listener_ == INVALID_SOCKET ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, SOMAXCONN) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { AcceptConnections(); });
    }

    ~HttpTestServer() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        closesocket(listener_);  // ends the accept
        if (acceptor_.joinable())
            acceptor_.join();
        for (std::thread& connection : connections_)
            connection.join();
        if (started_)
            WSACleanup();
    }

    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // 0 when the server could not listen.
    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void AcceptConnections() {
        for (;;) {
            const SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET)
                return;
            const std::lock_guard lock(mutex_);
            connections_.emplace_back([this, client] {
                Answer(client);
                CloseGracefully(client);
            });
        }
    }

    // Ends the sending side and waits for the client to close, so that the connection ends
    // with the client reading every byte sent, never with a reset (a client that keeps its end
    // open is given five seconds).
    static void CloseGracefully(SOCKET client) {
        shutdown(client, SD_SEND);
        const DWORD patience = 5000;
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience),
                   sizeof patience);
        char buffer[256];
        while (recv(client, buffer, sizeof buffer, 0) > 0) {
        }
        closesocket(client);
    }

    static std::string ReadRequestHead(SOCKET client) {
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const int count = recv(client, buffer, sizeof buffer, 0);
            if (count <= 0)
                return {};
            head.append(buffer, static_cast<std::size_t>(count));
        }
        return head;
    }

    static std::string QueryValue(std::string_view query, std::string_view name) {
        const std::string key = std::string(name) + "=";
        const auto start = query.find(key);
        if (start == std::string_view::npos)
            return {};
        const auto value = query.substr(start + key.size());
        return std::string(value.substr(0, value.find('&')));
    }

    static bool SendAll(SOCKET client, std::string_view data) {
        while (!data.empty()) {
            const int count = send(client, data.data(), static_cast<int>(data.size()), 0);
            if (count <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(count));
        }
        return true;
    }

    static std::string Head(const std::string& status, const std::string& headers) {
        return "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n";
    }

    static std::string Length(std::size_t size) {
        return "Content-Length: " + std::to_string(size) + "\r\n";
    }

    // Waits until the server stops or `time` has passed; true when it stops.
    bool WaitForStop(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex_);
        return stopped_.wait_for(lock, time, [this] { return stopping_; });
    }

    void Answer(SOCKET client) {
        const std::string head = ReadRequestHead(client);
        const auto start = head.find(' ') + 1;
        const std::string target = head.substr(start, head.find(' ', start) - start);
        const std::string path = target.substr(0, target.find('?'));
        const std::string query =
            target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
        if (path == "/bytes") {
            const std::string body = BytePattern(std::stoul("0" + QueryValue(query, "n")));
            SendAll(client, Head("200 OK", Length(body.size())) + body);
        } else if (path == "/chunked") {
            SendChunked(client, BytePattern(std::stoul("0" + QueryValue(query, "n"))));
        } else if (path == "/nolength") {
            SendAll(client, Head("200 OK", "") + "a body without a length header\n");
        } else if (path == "/short") {
            SendAll(client, Head("200 OK", Length(62)) + BytePattern(20));
        } else if (path == "/stall") {
            SendAll(client, Head("200 OK", Length(100)));
            WaitForStop(std::chrono::minutes(10));
        } else if (path == "/trickle") {
            SendTrickle(client);
        } else if (path == "/redirect") {
            SendAll(client,
                    Head("302 Found", "Location: " + QueryValue(query, "to") + "\r\n" + Length(0)));
        } else {
            const std::string body = "<html><body>not found</body></html>";
            SendAll(client, Head("404 Not Found", Length(body.size())) + body);
        }
    }

    static void SendChunked(SOCKET client, const std::string& body) {
        std::string answer = Head("200 OK", "Transfer-Encoding: chunked\r\n");
        constexpr std::size_t kChunk = 1000;
        for (std::size_t offset = 0; offset < body.size(); offset += kChunk) {
            const std::string chunk = body.substr(offset, kChunk);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            answer += size + chunk + "\r\n";
        }
        SendAll(client, answer + "0\r\n\r\n");
    }

    void SendTrickle(SOCKET client) {
        if (!SendAll(client, "HTTP/1.1 200 OK\r\n"))
            return;
        for (int line = 0; !WaitForStop(std::chrono::milliseconds(200)); ++line) {
            if (!SendAll(client, "X-Trickle: " + std::to_string(line) + "\r\n"))
                return;
        }
    }

    bool started_ = false;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<std::thread> connections_;
};

}  // namespace nestora_test
