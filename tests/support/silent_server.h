// A port of 127.0.0.1 that takes connections and never answers: a program fetching its
// configuration there waits until the connection is closed (while it holds the single
// instance, for example).
#pragma once

#include <chrono>

namespace nestora_test {

class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // 0 when no port could be opened.
    int Port() const { return port_; }
    // Waits for the first connection, at most `limit`.
    bool AwaitConnection(std::chrono::milliseconds limit);
    // Ends the connection and refuses every later one, so the waiting program fails at once.
    void Close();

private:
    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
};

}  // namespace nestora_test
