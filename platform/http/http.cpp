/*
 * Fetches a URL into memory with a blocking libcurl transfer. A request passes the scheme check,
 * then takes the function table that is loaded once per process, then runs on an easy handle of
 * its own. Body chunks go through a callback that enforces the size cap. The outcome is sorted
 * into error kinds in a fixed order, because an abort by the callback would otherwise look like an
 * ordinary transfer failure.
 */
#include "platform/http/http.h"

#include "base/loaded_library.h"

#include <curl/curl.h>
#include <fmt/format.h>

namespace http {

namespace {

// Only `text` is folded, so the prefix must already be lower case. The folding covers ASCII
// letters alone and does not depend on the locale.
bool starts_with_ci(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

// What the write callback fills. The body's size never exceeds `cap`, and `overflow` records that
// a chunk was refused for that reason.
struct Sink {
    std::string body;
    std::size_t cap;
    bool overflow = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // Subtracting is sound because the body never exceeds the cap, and it avoids a sum that could
    // wrap. With a cap of 1000 and 900 bytes held, a chunk of 200 is refused whole, since only 100
    // fit.
    if (n > sink->cap - sink->body.size()) {
        sink->overflow = true;
        return 0; // makes libcurl abort the transfer
    }
    sink->body.append(data, n);
    return n;
}

// libcurl is loaded at the first transfer. Linked, it and the TLS, LDAP and RTMP libraries it
// brings would be mapped, relocated and initialised at every start (some megabytes resident), for
// a program that rarely fetches a URL.
struct Curl {
    // decltype takes just the type from the curl header and does not evaluate the name, so these
    // members create no link-time reference to libcurl.
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
};

// The loaded library, or why it could not be loaded.
const std::expected<Curl, std::string>& curl() {
    // A function-local static is initialised once, even when several threads arrive together. A
    // failure is kept as well: later calls get the same error and do not try to load again.
    static const std::expected<Curl, std::string> loaded = []() -> std::expected<Curl, std::string> {
        auto library = base::open_library("libcurl.so.4");
        if (!library) return std::unexpected(fmt::format("libcurl could not be loaded: {}", library.error()));
        Curl c;
        const bool found = base::take_function(*library, c.global_init, "curl_global_init") &&
                           base::take_function(*library, c.easy_init, "curl_easy_init") &&
                           base::take_function(*library, c.easy_cleanup, "curl_easy_cleanup") &&
                           base::take_function(*library, c.easy_setopt, "curl_easy_setopt") &&
                           base::take_function(*library, c.easy_perform, "curl_easy_perform") &&
                           base::take_function(*library, c.easy_getinfo, "curl_easy_getinfo") &&
                           base::take_function(*library, c.easy_strerror, "curl_easy_strerror");
        if (!found) return std::unexpected(std::string("libcurl lacks a function it should have"));
        // Runs inside the static's initialiser, so it comes before any easy handle is made and is
        // not repeated.
        c.global_init(CURL_GLOBAL_DEFAULT);
        return c;
    }();
    return loaded;
}

// Owns one transfer's handle and releases it on every return path of get. `curl` must stay
// declared before `handle`, whose initialiser calls through it.
struct EasyHandle {
    const Curl& curl;
    CURL* handle = curl.easy_init();
    ~EasyHandle() {
        if (handle) curl.easy_cleanup(handle);
    }
};

} // namespace

bool is_http_url(std::string_view url) { return starts_with_ci(url, "http://") || starts_with_ci(url, "https://"); }

std::expected<std::string, Error> get(std::string_view url, const Limits& limits) {
    // Checked before curl(), so a refused URL does not load the library. It also turns away text
    // without a scheme, for which libcurl would guess one.
    if (!is_http_url(url))
        return std::unexpected(Error{Error::Kind::UnsupportedScheme, fmt::format("unsupported URL: {}", url)});
    const auto& lib = curl();
    if (!lib) return std::unexpected(Error{Error::Kind::Transfer, lib.error()});

    EasyHandle easy{*lib};
    if (!easy.handle) return std::unexpected(Error{Error::Kind::Transfer, "could not start a transfer"});
    CURL* c = easy.handle;
    // A string_view need not end in a NUL, which the C interface requires.
    const std::string url_text(url);
    Sink sink{{}, limits.max_bytes};
    char error_text[CURL_ERROR_SIZE] = {};

    lib->easy_setopt(c, CURLOPT_URL, url_text.c_str());
    lib->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // The check at the top sees only the first URL; this list holds for the targets of redirects.
    lib->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib->easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    lib->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate's name match the host; the option above checks the
    // certificate chain.
    lib->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which would affect the whole multi-threaded
    // process.
    lib->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // easy_setopt is variadic, so nothing converts its arguments: number options must be passed as
    // long, hence the casts and the L suffixes.
    lib->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    lib->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
    lib->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    lib->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
    // Refuses a declared length over the cap before the body arrives. A body of undeclared length
    // is stopped by write_body.
    lib->easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    lib->easy_setopt(c, CURLOPT_ACCEPT_ENCODING, ""); // decoded sizes still go through the sink's cap
    lib->easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_body);
    lib->easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    lib->easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    lib->easy_setopt(c, CURLOPT_USERAGENT, "quorlin");

    const CURLcode code = lib->easy_perform(c);
    // Tested first because a refused chunk makes libcurl report a write error, which would end up
    // as Transfer below.
    if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(Error{Error::Kind::TooLarge, fmt::format("{} is larger than {} bytes", url, limits.max_bytes)});
    if (code == CURLE_OPERATION_TIMEDOUT)
        return std::unexpected(Error{Error::Kind::Timeout, fmt::format("{} timed out", url)});
    // The first URL has passed the scheme check, so this is reached by way of a redirect to
    // another scheme.
    if (code == CURLE_UNSUPPORTED_PROTOCOL)
        return std::unexpected(Error{Error::Kind::UnsupportedScheme, fmt::format("unsupported URL: {}", url)});
    if (code != CURLE_OK) {
        // The buffer starts empty and may stay so, in which case the general text for the code is
        // used.
        std::string detail = error_text[0] ? std::string(error_text) : std::string(lib->easy_strerror(code));
        return std::unexpected(Error{Error::Kind::Transfer, std::move(detail)});
    }
    long status = 0;
    lib->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // libcurl counts an answer such as 404 as a successful transfer, so the status is checked
    // separately and the body received with it is dropped.
    if (status >= 400)
        return std::unexpected(Error{Error::Kind::Status, fmt::format("{} answered {}", url, status), status});
    // A member is not moved implicitly on return; without std::move the whole body would be
    // copied.
    return std::move(sink.body);
}

} // namespace http
