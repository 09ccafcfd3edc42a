/*
 * Runs http::get against canned answers from a one-shot server on the loopback address, so no
 * outside network is needed. Each server takes its port from the system and answers from its own
 * thread. The tests cover refused schemes, a plain fetch, both ways of passing the size cap, an
 * error status, a timeout and a forbidden redirect.
 */
#include "platform/http/http.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/http/tests/loopback_server.h"

namespace {

using http::testing::LoopbackServer;

using http::testing::ok_response;

class Http : public ::testing::Test {
protected:
    // Runs before each test, since a proxy named in the environment would receive the requests in
    // place of the loopback server.
    void SetUp() override { http::testing::drop_proxy_variables(); }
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
    // ok_response declares the 5000 bytes in Content-Length, so the transfer can be refused from
    // the header alone.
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
    // The server sleeps 800 ms after reading the request, well past the 300 ms limit. Its
    // destructor joins the thread, so the test still lasts for the whole stall.
    LoopbackServer server(ok_response("late"), 800);
    auto result = http::get(server.url(), http::Limits{.total_timeout = std::chrono::milliseconds(300)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, http::Error::Kind::Timeout);
}

TEST_F(Http, a_redirect_to_a_file_url_is_not_followed) {
    // The first URL is plain http and passes get's own check, so this exercises the redirect
    // protocol list given to libcurl.
    LoopbackServer server("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n"
                          "Connection: close\r\n\r\n");
    auto result = http::get(server.url());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, http::Error::Kind::UnsupportedScheme) << result.error().message;
}

} // namespace
