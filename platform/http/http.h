// A blocking HTTP GET over libcurl for documents opened or imported from a URL. Only http and
// https are accepted (redirects too), certificates and host names are verified, and every
// transfer is bounded in time and size, so no server can hang the caller or exhaust memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace http {

struct Limits {
    std::size_t max_bytes = std::size_t{32} << 20;
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{60'000};
    // A transfer slower than this many bytes per second for low_speed_time is abandoned.
    long low_speed_bytes = 1;
    std::chrono::seconds low_speed_time{20};
};

struct Error {
    enum class Kind {
        UnsupportedScheme, // not an http:// or https:// URL
        TooLarge,          // the body exceeds Limits::max_bytes
        Timeout,
        Status,            // the server answered with a status of 400 or more
        Transfer,          // anything else libcurl reports (resolving, connecting, TLS, ...)
    };
    Kind kind;
    std::string message;
    long status = 0; // the HTTP status of a Status error
};

// True when the URL begins with "http://" or "https://" (scheme in any letter case).
[[nodiscard]] bool is_http_url(std::string_view url);

// The body of the resource at the URL.
[[nodiscard]] std::expected<std::string, Error> get(std::string_view url, const Limits& limits = {});

} // namespace http
