// A port of 127.0.0.1 that takes a TLS client's hello and refuses it with the fatal alert
// "protocol_version", as a server that requires a newer TLS version than the client offers
// does (a bank host that takes only TLS 1.2 against a client that allows at most TLS 1.0).
#pragma once

#include <atomic>
#include <thread>

namespace nestora_test {

class TlsRefusingServer {
public:
    TlsRefusingServer();
    ~TlsRefusingServer();
    TlsRefusingServer(const TlsRefusingServer&) = delete;
    TlsRefusingServer& operator=(const TlsRefusingServer&) = delete;

    // 0 when no port could be opened.
    int Port() const { return port_; }
    // Connections refused so far.
    int Refused() const { return refused_.load(); }

private:
    void Serve();

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> refused_{0};
    std::thread thread_;
};

}  // namespace nestora_test
