#include "platform/http/http.h"

#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace http {

namespace {

bool starts_with_ci(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

struct Sink {
    std::string body;
    std::size_t cap;
    bool overflow = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (n > sink->cap - sink->body.size()) {
        sink->overflow = true;
        return 0; // makes libcurl abort the transfer
    }
    sink->body.append(data, n);
    return n;
}

struct EasyHandle {
    CURL* handle = curl_easy_init();
    ~EasyHandle() {
        if (handle) curl_easy_cleanup(handle);
    }
};

} // namespace

bool is_http_url(std::string_view url) { return starts_with_ci(url, "http://") || starts_with_ci(url, "https://"); }

std::expected<std::string, Error> get(std::string_view url, const Limits& limits) {
    if (!is_http_url(url))
        return std::unexpected(Error{Error::Kind::UnsupportedScheme, fmt::format("unsupported URL: {}", url)});
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    EasyHandle easy;
    if (!easy.handle) return std::unexpected(Error{Error::Kind::Transfer, "could not start a transfer"});
    CURL* c = easy.handle;
    const std::string url_text(url);
    Sink sink{{}, limits.max_bytes};
    char error_text[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, url_text.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, ""); // decoded sizes still go through the sink's cap
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "quorlin");

    const CURLcode code = curl_easy_perform(c);
    if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(Error{Error::Kind::TooLarge, fmt::format("{} is larger than {} bytes", url, limits.max_bytes)});
    if (code == CURLE_OPERATION_TIMEDOUT)
        return std::unexpected(Error{Error::Kind::Timeout, fmt::format("{} timed out", url)});
    if (code == CURLE_UNSUPPORTED_PROTOCOL)
        return std::unexpected(Error{Error::Kind::UnsupportedScheme, fmt::format("unsupported URL: {}", url)});
    if (code != CURLE_OK) {
        std::string detail = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
        return std::unexpected(Error{Error::Kind::Transfer, std::move(detail)});
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400)
        return std::unexpected(Error{Error::Kind::Status, fmt::format("{} answered {}", url, status), status});
    return std::move(sink.body);
}

} // namespace http
