// Reading `# Textures` and `# Materials` lines.
#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "mesh/item_readers.h"
#include "mesh/names.h"

namespace game_mesh::parser::materials {

namespace {

std::string_view unquote(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

bool white_before(std::string_view text, std::size_t at) {
    if (at == 0) return true;
    std::size_t start = base::prev_char_start(text, at);
    std::size_t pos = start;
    auto c = base::next_char(text, pos);
    return c && base::is_white_space(*c);
}

bool white_after(std::string_view text, std::size_t at) {
    if (at >= text.size()) return true;
    std::size_t pos = at;
    auto c = base::next_char(text, pos);
    return c && base::is_white_space(*c);
}

// The position of the first whole word "alpha", or npos.
std::size_t find_alpha(std::string_view text) {
    std::size_t from = 0;
    while (true) {
        auto at = text.find("alpha", from);
        if (at == std::string_view::npos) return at;
        if (white_before(text, at) && white_after(text, at + 5)) return at;
        from = at + 1;
    }
}

// The start of the last white-space-separated word of a text without trailing white space.
std::size_t last_word_start(std::string_view text) {
    std::size_t pos = text.size();
    while (pos > 0) {
        std::size_t start = base::prev_char_start(text, pos);
        std::size_t p = start;
        auto c = base::next_char(text, p);
        if (c && base::is_white_space(*c)) return pos;
        pos = start;
    }
    return 0;
}

// What a material's description says after its name: the texture text as written, the colour and
// the alpha mode.
struct Tail {
    std::string_view texture_text;
    std::optional<Color> colour;
    AlphaMode alpha;
};

// The alpha clause and colour of a description (the material named `name`), or the message that
// refuses it.
std::expected<Tail, std::string> read_tail(std::string_view name, std::string_view description) {
    Tail tail;
    std::string_view head = description;
    auto alpha_at = find_alpha(description);
    if (alpha_at != std::string_view::npos) {
        head = base::trim_end(description.substr(0, alpha_at));
        auto pieces = base::split_white_space(description.substr(alpha_at));
        std::string_view mode = pieces.size() > 1 ? pieces[1] : std::string_view{};
        std::size_t used = 2;
        if (mode == "opaque") {
            tail.alpha = AlphaMode::opaque();
        } else if (mode == "blend") {
            tail.alpha = AlphaMode::blend();
        } else if (mode == "mask") {
            std::optional<float> cutoff;
            if (pieces.size() > 2) cutoff = base::parse_f32(pieces[2]);
            if (!cutoff)
                return std::unexpected(fmt::format("material `{}` alpha mask needs a cutoff value", name));
            tail.alpha = AlphaMode::mask(*cutoff);
            used = 3;
        } else {
            return std::unexpected(fmt::format("material `{}` has unknown alpha mode `{}`", name, mode));
        }
        if (pieces.size() > used) {
            return std::unexpected(fmt::format("material `{}` has extra tokens after its alpha mode", name));
        }
    }

    tail.texture_text = head;
    std::size_t word = last_word_start(head);
    if (word < head.size() && head[word] == '#') {
        std::string_view colour_word = head.substr(word);
        tail.texture_text = base::trim(head.substr(0, word));
        std::string_view digits = colour_word;
        while (!digits.empty() && digits.front() == '#')
            digits.remove_prefix(1);
        auto colour = parse_colour(digits);
        if (!colour) {
            return std::unexpected(fmt::format("material `{}` has malformed colour `{}`", name, colour_word));
        }
        tail.colour = *colour;
    }
    return tail;
}

// A description that starts with a quoted texture text: the text up to the last closing quote
// after which only a colour and an alpha clause follow, and what they say. None when no quote
// closes it so; the line is then read word by word.
std::optional<std::pair<std::string_view, Tail>> quoted_texture(std::string_view name,
                                                                std::string_view description) {
    if (description.size() < 2 || description.front() != '"') return std::nullopt;
    for (std::size_t at = description.rfind('"'); at != std::string_view::npos && at > 0;
         at = description.rfind('"', at - 1)) {
        std::string_view rest = description.substr(at + 1);
        if (!white_after(rest, 0)) continue;
        auto tail = read_tail(name, base::trim(rest));
        if (tail && tail->texture_text.empty()) return std::pair{description.substr(0, at + 1), *tail};
    }
    return std::nullopt;
}

} // namespace

Result<void> parse_textures(std::span<const NumberedLine> lines, std::vector<Texture>& textures) {
    for (const auto& numbered : lines) {
        auto text = base::trim(numbered.text);
        if (text.empty()) continue;
        names::Tokens tokens(text);
        std::string name(*tokens.next());
        std::string path(unquote(base::trim(tokens.rest())));
        if (path.empty()) return line_error(numbered.line, fmt::format("texture `{}` has no path", name));
        for (const auto& texture : textures) {
            if (texture.name == name) {
                return line_error(numbered.line, fmt::format("texture `{}` is declared twice", name));
            }
        }
        textures.push_back(Texture{std::move(name), std::move(path)});
    }
    return {};
}

Result<void> parse_materials(std::span<const NumberedLine> lines, const std::vector<Texture>& textures,
                             std::vector<Material>& materials) {
    for (const auto& numbered : lines) {
        const std::size_t line = numbered.line;
        auto text = base::trim(numbered.text);
        if (text.empty()) continue;
        names::Tokens tokens(text);
        Material material;
        material.name = std::string(*tokens.next());
        std::string_view description = base::trim(tokens.rest());

        // A quoted texture text is one unit: the writer quotes every path that holds blanks or
        // starts with a number sign, and without this a word "alpha" or "#…" inside such a path
        // would be read as its alpha clause or colour, and the saved line would not read back.
        std::string_view texture_text;
        Tail tail;
        if (auto quoted = quoted_texture(material.name, description)) {
            texture_text = quoted->first;
            tail = std::move(quoted->second);
        } else {
            auto read = read_tail(material.name, description);
            if (!read) return line_error(line, read.error());
            tail = std::move(*read);
            texture_text = tail.texture_text;
        }
        material.colour = tail.colour;
        material.alpha = tail.alpha;

        texture_text = unquote(texture_text);
        material.path = std::string(texture_text);
        // An empty word names no texture, even when a texture was declared with an empty name.
        for (std::size_t i = 0; i < textures.size() && !texture_text.empty(); ++i) {
            if (textures[i].name == texture_text) {
                material.texture = i;
                material.path = textures[i].path;
                break;
            }
        }
        if (texture_text.empty() && !material.colour && material.alpha.mode == AlphaMode::Mode::Opaque) {
            return line_error(
                line, fmt::format("material `{}` has no texture path, colour or alpha mode", material.name));
        }
        materials.push_back(std::move(material));
    }
    return {};
}

} // namespace game_mesh::parser::materials
