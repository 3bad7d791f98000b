/*
 * The constructor listens on a loopback port and starts an accepting thread, which starts one
 * thread per connection that runs Answer and then CloseGracefully. All threads share mutex_, which
 * guards stopping_, connections_ and requestedPaths_; the condition variable stopped_ lets /stall
 * and /trickle wait until the destructor sets stopping_. The destructor then wakes the accept with
 * a connection of its own, joins the acceptor before the connection threads, and closes the
 * listener.
 */
#include "tests/support/http_test_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>

namespace nestora_test {
namespace {

using loopback::Socket;

// Ends the sending side and waits for the client to close, so that the connection ends with
// the client reading every byte sent, never with a reset (a client that keeps its end open is
// given five seconds).
void CloseGracefully(Socket client) {
    loopback::EndSending(client);
    loopback::SetReceiveTimeout(client, 5000);
    char buffer[256];
    while (loopback::Receive(client, buffer, sizeof buffer) > 0) {
    }
    loopback::Close(client);
}

std::string ReadRequestHead(Socket client) {
    std::string head;
    char buffer[1024];
    // Reads until the blank line that ends the headers; a closed or failed connection gives an
    // empty head.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const long count = loopback::Receive(client, buffer, sizeof buffer);
        if (count <= 0)
            return {};
        head.append(buffer, static_cast<std::size_t>(count));
    }
    return head;
}

std::string QueryValue(std::string_view query, std::string_view name) {
    const std::string key = std::string(name) + "=";
    // E.g. query "n=300&x=1" with name "n" gives "300"; a missing name gives an empty string.
    const auto start = query.find(key);
    if (start == std::string_view::npos)
        return {};
    const std::string_view rest = query.substr(start + key.size());
    return std::string(rest.begin(), std::find(rest.begin(), rest.end(), '&'));
}

bool SendAll(Socket client, std::string_view data) {
    while (!data.empty()) {
        // Send may take only part of the data, so the rest is sent again; false on a failed or
        // closed socket.
        const long count = loopback::Send(client, data.data(), data.size());
        if (count <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

std::string Head(const std::string& status, const std::string& headers) {
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n";
}

std::string Length(std::size_t size) {
    return "Content-Length: " + std::to_string(size) + "\r\n";
}

void SendPage(Socket client, const std::string& status, const std::string& text) {
    const std::string body = "<html><body>" + text + "</body></html>";
    SendAll(client, Head(status, Length(body.size())) + body);
}

void SendChunked(Socket client, const std::string& body) {
    // E.g. a 2,500-byte body goes as chunks of sizes 3e8, 3e8 and 1f4 in hex, then the closing
    // zero chunk; an empty body sends only that.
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

}  // namespace

std::string BytePattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

HttpTestServer::HttpTestServer() {
    listener_ = loopback::Listen(port_);
    if (listener_ == loopback::kNoSocket) {
        port_ = 0;
        return;
    }
    // Started only after listening succeeded, so a server with port 0 has no acceptor to join.
    acceptor_ = std::thread([this] { AcceptConnections(); });
}

HttpTestServer::~HttpTestServer() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes the connection threads waiting in /stall and /trickle so that they can be joined.
    stopped_.notify_all();
    if (acceptor_.joinable()) {
        // A connection of its own wakes the accepting thread, which then sees the stop.
        loopback::Close(loopback::Connect(port_));
        acceptor_.join();
    }
    // The acceptor has been joined, so connections_ no longer grows while it is walked.
    for (std::thread& connection : connections_)
        connection.join();
    loopback::Close(listener_);
}

std::string HttpTestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int HttpTestServer::Requests(const std::string& path) {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(requestedPaths_.begin(), requestedPaths_.end(), path));
}

void HttpTestServer::AcceptConnections() {
    for (;;) {
        const Socket client = loopback::Accept(listener_);
        // Holding the lock makes the stop check and the new thread's entry atomic with the
        // destructor's setting of stopping_.
        const std::lock_guard lock(mutex_);
        if (stopping_ || client == loopback::kNoSocket) {
            loopback::Close(client);
            return;
        }
        connections_.emplace_back([this, client] {
            Answer(client);
            CloseGracefully(client);
        });
    }
}

bool HttpTestServer::WaitForStop(unsigned milliseconds) {
    std::unique_lock lock(mutex_);
    return stopped_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return stopping_; });
}

void HttpTestServer::Answer(Socket client) {
    const std::string head = ReadRequestHead(client);
    // For "GET /bytes?n=5 HTTP/1.1" the target is /bytes?n=5, the path /bytes and the query n=5;
    // an empty head gives an empty path, which gets 404.
    const auto start = head.find(' ') + 1;
    const std::string target = head.substr(start, head.find(' ', start) - start);
    const std::string path = target.substr(0, target.find('?'));
    const std::string query =
        target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
    {
        const std::lock_guard lock(mutex_);
        requestedPaths_.push_back(path);
    }
    if (path == "/bytes") {
        // The leading "0" turns a missing n into 0, and "0" + "300" still parses as 300.
        const std::string body = BytePattern(std::stoul("0" + QueryValue(query, "n")));
        SendAll(client, Head("200 OK", Length(body.size())) + body);
    } else if (path == "/chunked") {
        SendChunked(client, BytePattern(std::stoul("0" + QueryValue(query, "n"))));
    } else if (path == "/nolength") {
        SendAll(client, Head("200 OK", "") + "a body without a length header\n");
    } else if (path == "/short") {
        // The announced 62 bytes exceed the 20 sent, so the client sees the connection close
        // early.
        SendAll(client, Head("200 OK", Length(62)) + BytePattern(20));
    } else if (path == "/stall") {
        SendAll(client, Head("200 OK", Length(100)) + BytePattern(10));
        // Holds the connection open for up to ten minutes, or until the destructor signals the
        // stop.
        WaitForStop(10 * 60 * 1000);
    } else if (path == "/trickle") {
        SendTrickle(client);
    } else if (path == "/redirect") {
        SendAll(client,
                Head("302 Found", "Location: " + QueryValue(query, "to") + "\r\n" + Length(0)));
    } else if (path == "/error") {
        SendPage(client, "500 Internal Server Error", "server error");
    } else {
        SendPage(client, "404 Not Found", "not found");
    }
}

void HttpTestServer::SendTrickle(Socket client) {
    if (!SendAll(client, "HTTP/1.1 200 OK\r\n"))
        return;
    // Each 200 ms wait that ends without a stop sends one more header line; the blank line that
    // would end the headers is never sent.
    for (int line = 0; !WaitForStop(200); ++line) {
        if (!SendAll(client, "X-Trickle: " + std::to_string(line) + "\r\n"))
            return;
    }
}

}  // namespace nestora_test
