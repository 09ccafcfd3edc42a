#include "mesh/names.h"

#include "base/unicode.h"

namespace game_mesh::parser::names {

std::optional<std::string_view> Tokens::next() {
    rest_ = base::trim_start(rest_);
    if (rest_.empty()) return std::nullopt;
    if (rest_.front() == '"') {
        auto close = rest_.find('"', 1);
        if (close != std::string_view::npos) {
            auto token = rest_.substr(1, close - 1);
            rest_.remove_prefix(close + 1);
            return token;
        }
    }
    // Up to the next white-space character, quotes included.
    std::size_t pos = 0;
    while (pos < rest_.size()) {
        std::size_t at = pos;
        auto c = base::next_char(rest_, pos);
        if (!c) break;
        if (base::is_white_space(*c)) {
            pos = at;
            break;
        }
    }
    auto token = rest_.substr(0, pos);
    rest_.remove_prefix(pos);
    return token;
}

std::vector<std::string_view> split_tokens(std::string_view text) {
    std::vector<std::string_view> out;
    Tokens tokens(text);
    while (auto t = tokens.next())
        out.push_back(*t);
    return out;
}

bool needs_quotes(std::string_view name) {
    // A name that starts with "#" may begin a line (textures, materials), where it would read
    // as a heading; between quotes it reads back as itself.
    if (name.empty() || name.front() == '#') return true;
    bool blank = false;
    std::size_t pos = 0;
    while (auto c = base::next_char(name, pos)) {
        if (base::is_white_space(*c)) blank = true;
    }
    if (blank) return true;
    // A leading quote with no closing one reads back bare; quoting it would end the name at once.
    if (name.front() == '"') return name.find('"', 1) != std::string_view::npos;
    return false;
}

void append_quoted(std::string& out, std::string_view name) {
    if (needs_quotes(name)) {
        out += '"';
        out += name;
        out += '"';
    } else {
        out += name;
    }
}

bool reads_back(std::string_view name) {
    if (name.find_first_of("\r\n") != std::string_view::npos) return false;
    const std::string written = Quoted{name}.to_string();
    Tokens tokens(written);
    auto token = tokens.next();
    return token && *token == name && !tokens.next();
}

std::string Quoted::to_string() const {
    std::string out;
    append_quoted(out, name);
    return out;
}

} // namespace game_mesh::parser::names
