#include "text_tools/core/options.h"

#include "base/files.h"
#include "base/numbers.h"
#include "base/unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <system_error>
#include <unistd.h>

namespace brennic_core::options {

namespace {
// Far more than two option lines ever need.
constexpr std::size_t max_options_bytes = std::size_t{1} << 20;
} // namespace

std::optional<std::filesystem::path> Options::path() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && std::filesystem::path(xdg).is_absolute())
        base = xdg;
    else if (const char* home = std::getenv("HOME"))
        base = std::filesystem::path(home) / ".config";
    else
        return std::nullopt;
    return base / "brennic" / "options.conf";
}

Options Options::parse(std::string_view text) {
    Options o;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(start, lf - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        start = lf + 1;
        const auto words = base::split_white_space(line);
        if (words.size() < 2) continue;
        if (words[0] == "wrap") {
            o.wrap = words[1] == "true";
        } else if (words[0] == "tab-width") {
            if (auto n = base::parse_u64(words[1])) o.tab_width = static_cast<std::size_t>(std::clamp<std::uint64_t>(*n, 1, 16));
        }
    }
    return o;
}

Options Options::load() {
    const auto p = path();
    if (!p) return {};
    auto bytes = base::read_file(*p, max_options_bytes);
    if (!bytes || !base::is_valid_utf8(*bytes)) return {};
    return parse(*bytes);
}

std::string Options::to_text() const { return fmt::format("wrap {}\ntab-width {}\n", wrap ? "true" : "false", tab_width); }

std::expected<void, std::string> Options::save() const {
    const auto p = path();
    if (!p) return std::unexpected(std::string("no config directory"));
    std::error_code ec;
    std::filesystem::create_directories(p->parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    const int fd = ::open(p->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    const std::string text = to_text();
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string err = std::strerror(errno);
            ::close(fd);
            return std::unexpected(err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

} // namespace brennic_core::options
