/*
 * Fetches the URL it is handed as a path and gives back the body when that is valid UTF-8;
 * otherwise it adds a line to failures_ and returns nothing.
 */
#include "section_format/url_loader.h"

#include <fmt/format.h>

#include "base/unicode.h"

namespace section_format::imports {

std::optional<std::string> UrlLoader::operator()(const std::filesystem::path& path, bool /*refresh*/) {
    const std::string url = base::to_utf8_lossy(path.native());
    auto body = http::get(url, limits_);
    if (!body) {
        failures_.push_back(fmt::format("{}: {}", url, body.error().message));
        return std::nullopt;
    }
    if (!base::is_valid_utf8(*body)) {
        failures_.push_back(fmt::format("{}: not UTF-8 text", url));
        return std::nullopt;
    }
    return std::move(*body);
}

} // namespace section_format::imports
