// How names travel through `.mesh` lines: `Tokens` splits a line at Unicode white space, with a
// token that starts with a double quote running to the next lone double quote, two double quotes
// inside it standing for one; `Quoted` writes a name back so that it reads as itself, between
// double quotes when it is empty, holds white space or begins with a quote or a "#". Texts that
// run to the end of their line (an object's name, a texture path) are written by `append_line_text`:
// their reader only takes off one pair of surrounding quotes.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game_mesh::parser::names {

class Tokens {
  public:
    explicit Tokens(std::string_view text) : rest_(text) {}
    // The next token (a view into the text, or into this object for a token that held doubled
    // quotes), or none at the end.
    [[nodiscard]] std::optional<std::string_view> next();
    // What is left after the tokens taken so far.
    [[nodiscard]] std::string_view rest() const { return rest_; }

  private:
    friend struct TokenList;
    std::string_view rest_;
    // Tokens whose doubled quotes were made single; a deque keeps their views valid as it grows
    // and when it is moved.
    std::deque<std::string> unquoted_;
};

// All tokens of a text, in order. The views point into the text or into `unquoted`, so the list is
// moved, never copied.
struct TokenList {
    std::vector<std::string_view> tokens;
    std::deque<std::string> unquoted;

    explicit TokenList(std::string_view text);
    TokenList(TokenList&&) = default;
    TokenList& operator=(TokenList&&) = default;
    TokenList(const TokenList&) = delete;
    TokenList& operator=(const TokenList&) = delete;
};

[[nodiscard]] inline TokenList split_tokens(std::string_view text) {
    return TokenList(text);
}

// True when the writer must put the name between double quotes.
[[nodiscard]] bool needs_quotes(std::string_view name);
// A name as one token.
void append_quoted(std::string& out, std::string_view name);
// A text that ends its line, where the reader trims the line and takes off one pair of
// surrounding quotes.
void append_line_text(std::string& out, std::string_view text);

struct Quoted {
    std::string_view name;
    [[nodiscard]] std::string to_string() const;
};

} // namespace game_mesh::parser::names
