#include "platform/http/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A one-shot HTTP server on the loopback address: it accepts one connection (waiting at most a few
// seconds), reads the request head and answers with the canned bytes, or stalls before answering.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string response, int stall_ms = 0) {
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
        thread_ = std::thread([this, response = std::move(response), stall_ms] { serve(response, stall_ms); });
    }
    ~LoopbackServer() {
        thread_.join();
        ::close(fd_);
    }
    [[nodiscard]] std::string url(std::string_view path = "/doc") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    void serve(const std::string& response, int stall_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return;
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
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
    }

    int fd_ = -1;
    unsigned short port_ = 0;
    std::thread thread_;
};

std::string ok_response(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

class Http : public ::testing::Test {
protected:
    void SetUp() override {
        // Requests to the loopback server must not be sent to a proxy from the environment.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            ::unsetenv(name);
    }
};

TEST_F(Http, refuses_every_scheme_but_http_and_https) {
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "/etc/passwd",
                            "std:drums", "", "httpx://127.0.0.1/"}) {
        auto result = http::get(url);
        ASSERT_FALSE(result) << url;
        EXPECT_EQ(result.error().kind, http::Error::Kind::UnsupportedScheme) << url;
    }
    EXPECT_TRUE(http::is_http_url("HTTPS://example.invalid/"));
    EXPECT_TRUE(http::is_http_url("http://x"));
}

TEST_F(Http, fetches_a_body_from_a_loopback_server) {
    LoopbackServer server(ok_response("# Songs\n"));
    auto result = http::get(server.url());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, "# Songs\n");
}

TEST_F(Http, a_declared_length_over_the_cap_is_refused) {
    LoopbackServer server(ok_response(std::string(5000, 'x')));
    auto result = http::get(server.url(), http::Limits{.max_bytes = 1000});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, http::Error::Kind::TooLarge);
}

TEST_F(Http, an_undeclared_body_over_the_cap_is_cut_off) {
    // No Content-Length: only the running count can stop it.
    LoopbackServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(200000, 'y'));
    auto result = http::get(server.url(), http::Limits{.max_bytes = 1000});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, http::Error::Kind::TooLarge);
}

TEST_F(Http, an_error_status_is_an_error) {
    LoopbackServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto result = http::get(server.url());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, http::Error::Kind::Status);
    EXPECT_EQ(result.error().status, 404);
}

TEST_F(Http, a_stalled_server_times_out) {
    LoopbackServer server(ok_response("late"), 800);
    auto result = http::get(server.url(), http::Limits{.total_timeout = std::chrono::milliseconds(300)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, http::Error::Kind::Timeout);
}

TEST_F(Http, a_redirect_to_a_file_url_is_not_followed) {
    LoopbackServer server("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n"
                          "Connection: close\r\n\r\n");
    auto result = http::get(server.url());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, http::Error::Kind::UnsupportedScheme) << result.error().message;
}

} // namespace
