#include "mesh/names.h"

#include "base/unicode.h"

namespace game_mesh::parser::names {

namespace {

bool holds_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (auto c = base::next_char(text, pos)) {
        if (base::is_white_space(*c)) return true;
    }
    return false;
}

} // namespace

std::optional<std::string_view> Tokens::next() {
    rest_ = base::trim_start(rest_);
    if (rest_.empty()) return std::nullopt;
    if (rest_.front() == '"') {
        // The closing quote is the first one not doubled; without one the quote is an ordinary
        // character of a bare token.
        bool doubled = false;
        std::size_t at = 1;
        while ((at = rest_.find('"', at)) != std::string_view::npos) {
            if (at + 1 < rest_.size() && rest_[at + 1] == '"') {
                doubled = true;
                at += 2;
                continue;
            }
            auto inside = rest_.substr(1, at - 1);
            rest_.remove_prefix(at + 1);
            if (!doubled) return inside;
            std::string& kept = unquoted_.emplace_back();
            for (std::size_t i = 0; i < inside.size(); ++i) {
                kept += inside[i];
                if (inside[i] == '"') ++i;
            }
            return std::string_view(kept);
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

TokenList::TokenList(std::string_view text) {
    Tokens reader(text);
    while (auto t = reader.next())
        tokens.push_back(*t);
    unquoted = std::move(reader.unquoted_);
}

bool needs_quotes(std::string_view name) {
    // A name that starts with "#" may begin a line (textures, materials), where it would read as a
    // heading. A bare name that starts with a quote would pair with a quote later on its line.
    return name.empty() || name.front() == '#' || name.front() == '"' || holds_white_space(name);
}

void append_quoted(std::string& out, std::string_view name) {
    if (!needs_quotes(name)) {
        out += name;
        return;
    }
    out += '"';
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
}

void append_line_text(std::string& out, std::string_view text) {
    // Between quotes nothing is trimmed, and the one pair taken off is the one added.
    const bool wrap = needs_quotes(text) || text.back() == '"';
    if (wrap) out += '"';
    out += text;
    if (wrap) out += '"';
}

std::string Quoted::to_string() const {
    std::string out;
    append_quoted(out, name);
    return out;
}

} // namespace game_mesh::parser::names
