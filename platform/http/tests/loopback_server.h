// Test helper: a one-shot HTTP server on the loopback address, for tests of the HTTP client and
// its users that need no outside network.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace http::testing {

// An HTTP server on the loopback address: it accepts one connection per canned response (waiting
// at most a few seconds for each), reads the request head and answers with the next response,
// stalling first when asked to.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string response, int stall_ms = 0)
        : LoopbackServer(std::vector<std::string>{std::move(response)}, stall_ms) {}
    explicit LoopbackServer(std::vector<std::string> responses, int stall_ms = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, responses = std::move(responses), stall_ms] {
            for (const auto& response : responses)
                if (!serve(response, stall_ms)) break;
        });
    }
    ~LoopbackServer() {
        thread_.join();
        ::close(fd_);
    }
    [[nodiscard]] std::string url(std::string_view path = "/doc") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    bool serve(const std::string& response, int stall_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return false;
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return false;
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 5000) != 1) break;
            ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        if (stall_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
        std::size_t sent = 0;
        while (sent < response.size()) {
            ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(client);
        return true;
    }

    int fd_ = -1;
    unsigned short port_ = 0;
    std::thread thread_;
};

inline std::string ok_response(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Requests to the loopback server must not be sent to a proxy named in the environment.
inline void drop_proxy_variables() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::unsetenv(name);
}

} // namespace http::testing
