/*
 * Loads colouring definitions and cuts a text into classified byte ranges. A lookup by path goes
 * through the definition directory and loads files until one lists the path's extension. The
 * tokenizer then walks the text once, trying line comment, block comment, string and word in that
 * order, so markers inside a comment or string are not seen as new tokens. Text that fits no class
 * gets no span.
 */
#include "text_tools/core/syntax.h"

#include "base/paths.h"
#include "base/unicode.h"
#include "text_tools/core/chars.h"

#include <cstdlib>
#include <system_error>

namespace brennic_core::syntax {

namespace {
std::optional<char32_t> first_char(std::string_view word) {
    std::size_t pos = 0;
    return base::next_char(word, pos);
}
} // namespace

// A key that is absent leaves its field unset, which switches that rule off in spans(). Only an
// unreadable file, a block comment with fewer than two delimiters or an empty string rule makes
// the whole load fail.
std::expected<Syntax, SyntaxError> Syntax::load(const std::filesystem::path& path) {
    auto map = key_values::file_to_key_value_map(path);
    if (!map) return std::unexpected(SyntaxError{SyntaxError::Read{map.error()}});
    Syntax s;
    if (auto it = map->find("block_comment"); it != map->end()) {
        const auto words = base::split_white_space(it->second);
        if (words.size() < 2) return std::unexpected(SyntaxError{SyntaxError::Invalid{"block_comment"}});
        Block b{std::string(words[0]), std::string(words[1]), false};
        // Words after the two delimiters other than "nested" are ignored.
        for (std::size_t i = 2; i < words.size(); ++i)
            if (words[i] == "nested") b.nested = true;
        s.block_comment = std::move(b);
    }
    if (auto it = map->find("strings"); it != map->end()) {
        const auto words = base::split_white_space(it->second);
        if (words.empty()) return std::unexpected(SyntaxError{SyntaxError::Invalid{"strings"}});
        // Only the first character of each word counts: the first word gives the quote, the
        // optional second one the escape.
        s.quote = first_char(words[0]);
        if (words.size() > 1) s.escape = first_char(words[1]);
    }
    if (auto it = map->find("extensions"); it != map->end())
        for (auto w : base::split_white_space(it->second)) s.extensions.emplace_back(w);
    // An empty marker would match everywhere, and at a line feed spans() would then stop advancing
    // and loop forever.
    if (auto it = map->find("line_comment"); it != map->end() && !it->second.empty()) s.line_comment = it->second;
    if (auto it = map->find("keywords"); it != map->end())
        for (auto w : base::split_white_space(it->second)) s.keywords.emplace(w);
    if (auto it = map->find("types"); it != map->end())
        for (auto w : base::split_white_space(it->second)) s.types.emplace(w);
    return s;
}

std::vector<Span> Syntax::spans(std::string_view text) const {
    std::vector<Span> out;
    const std::size_t n = text.size();
    std::size_t pos = 0;
    // Moves on by one character, and by at least one byte even if decoding doesn't advance, so the
    // loops that use it must end.
    auto step = [&](std::size_t& p) {
        std::size_t q = p;
        if (q < n) (void)next_char(text, q);
        p = q > p ? q : p + 1;
    };
    while (pos < n) {
        const std::string_view rest = text.substr(pos);
        // Tried before the block comment, so the line comment wins where both markers fit. The
        // span stops before the line feed.
        if (line_comment && rest.starts_with(*line_comment)) {
            const std::size_t lf = text.find('\n', pos);
            const std::size_t end = lf == std::string_view::npos ? n : lf;
            out.push_back({pos, end, Class::Comment});
            pos = end;
            continue;
        }
        if (block_comment && rest.starts_with(block_comment->open)) {
            const Block& b = *block_comment;
            std::size_t p = pos + b.open.size();
            std::size_t depth = 1;
            while (p < n) {
                const std::string_view r = text.substr(p);
                if (r.starts_with(b.close)) {
                    p += b.close.size();
                    if (--depth == 0) break;
                } else if (b.nested && r.starts_with(b.open)) {
                    p += b.open.size();
                    ++depth;
                } else {
                    step(p);
                }
            }
            out.push_back({pos, p, Class::Comment});
            pos = p;
            continue;
        }
        std::size_t after = pos;
        const char32_t c = next_char(text, after);
        if (quote && c == *quote) {
            std::size_t p = after;
            // A line feed doesn't end a string; one without a closing quote runs to the end of the
            // text.
            while (p < n) {
                std::size_t q = p;
                const char32_t d = next_char(text, q);
                // The character after an escape is skipped unread, so an escaped quote doesn't
                // close the string and an escaped escape doesn't escape what follows it. This test
                // comes before the quote's, so if both are the same character it acts as an
                // escape.
                if (escape && d == *escape) {
                    p = q;
                    if (p < n) step(p);
                } else if (d == *quote) {
                    p = q;
                    break;
                } else {
                    p = q;
                }
            }
            out.push_back({pos, p, Class::String});
            pos = p;
            continue;
        }
        // The whole word is taken before any lookup, so a keyword inside a longer word is not
        // coloured.
        if (is_word_char(c)) {
            std::size_t end = after;
            while (end < n) {
                std::size_t q = end;
                if (!is_word_char(next_char(text, q))) break;
                end = q;
            }
            const std::string word(text.substr(pos, end - pos));
            // The first character alone decides for a number, so "0x1F" is one Number span. A word
            // listed both as keyword and as type is a keyword.
            if (c >= '0' && c <= '9')
                out.push_back({pos, end, Class::Number});
            else if (keywords.contains(word))
                out.push_back({pos, end, Class::Keyword});
            else if (types.contains(word))
                out.push_back({pos, end, Class::Type});
            pos = end;
            continue;
        }
        pos = after > pos ? after : pos + 1;
    }
    return out;
}

std::optional<std::filesystem::path> directory() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"))
        base = xdg;
    else if (const char* home = std::getenv("HOME"))
        base = std::filesystem::path(home) / ".config";
    else
        return std::nullopt;
    return base / "brennic" / "syntax";
}

std::optional<Syntax> for_path(const std::filesystem::path& path) {
    const auto ext = base::extension(path);
    if (!ext || !base::is_valid_utf8(*ext)) return std::nullopt;
    const auto dir = directory();
    if (!dir) return std::nullopt;
    std::error_code ec;
    std::filesystem::directory_iterator it(*dir, ec);
    if (ec) return std::nullopt;
    // Directory iteration has no fixed order, so when two definitions list the same extension,
    // either may be the one found.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto entry_ext = base::extension(it->path());
        if (!entry_ext || *entry_ext != "brennic") continue;
        auto syntax = Syntax::load(it->path());
        // A definition that fails to load is passed over, so it doesn't switch off the others.
        if (!syntax) continue;
        for (const std::string& e : syntax->extensions)
            if (e == *ext) return std::move(*syntax);
    }
    return std::nullopt;
}

} // namespace brennic_core::syntax
