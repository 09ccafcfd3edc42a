// How names travel through `.mesh` lines: `Tokens` splits a line at Unicode white space, with a
// token that starts with a double quote running to the next double quote (no escapes), and
// `Quoted` writes a name back, between double quotes when it is empty, holds white space or
// begins with a quote or a "#".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game_mesh::parser::names {

class Tokens {
  public:
    explicit Tokens(std::string_view text) : rest_(text) {}
    // The next token (a view into the text), or none at the end.
    [[nodiscard]] std::optional<std::string_view> next();
    // What is left after the tokens taken so far.
    [[nodiscard]] std::string_view rest() const { return rest_; }

  private:
    std::string_view rest_;
};

// All tokens of a text, in order.
[[nodiscard]] std::vector<std::string_view> split_tokens(std::string_view text);

// True when the writer must put the name between double quotes.
[[nodiscard]] bool needs_quotes(std::string_view name);
void append_quoted(std::string& out, std::string_view name);
// True when the name, written as `append_quoted` writes it, reads back as one token equal to
// itself. The format has no escapes: a name that holds a double quote and a blank, or a line
// break, cannot be written.
[[nodiscard]] bool reads_back(std::string_view name);

struct Quoted {
    std::string_view name;
    [[nodiscard]] std::string to_string() const;
};

} // namespace game_mesh::parser::names
