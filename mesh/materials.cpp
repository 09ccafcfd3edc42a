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

        std::string_view head = description;
        auto alpha_at = find_alpha(description);
        if (alpha_at != std::string_view::npos) {
            head = base::trim_end(description.substr(0, alpha_at));
            auto pieces = base::split_white_space(description.substr(alpha_at));
            std::string_view mode = pieces.size() > 1 ? pieces[1] : std::string_view{};
            std::size_t used = 2;
            if (mode == "opaque") {
                material.alpha = AlphaMode::opaque();
            } else if (mode == "blend") {
                material.alpha = AlphaMode::blend();
            } else if (mode == "mask") {
                std::optional<float> cutoff;
                if (pieces.size() > 2) cutoff = base::parse_f32(pieces[2]);
                if (!cutoff) {
                    return line_error(
                        line, fmt::format("material `{}` alpha mask needs a cutoff value", material.name));
                }
                material.alpha = AlphaMode::mask(*cutoff);
                used = 3;
            } else {
                return line_error(
                    line, fmt::format("material `{}` has unknown alpha mode `{}`", material.name, mode));
            }
            if (pieces.size() > used) {
                return line_error(
                    line, fmt::format("material `{}` has extra tokens after its alpha mode", material.name));
            }
        }

        std::string_view texture_text = head;
        std::optional<std::string_view> colour_word;
        std::size_t word = last_word_start(head);
        if (word < head.size() && head[word] == '#') {
            colour_word = head.substr(word);
            texture_text = base::trim(head.substr(0, word));
        }
        if (colour_word) {
            std::string_view digits = *colour_word;
            while (!digits.empty() && digits.front() == '#')
                digits.remove_prefix(1);
            auto colour = parse_colour(digits);
            if (!colour) {
                return line_error(line, fmt::format("material `{}` has malformed colour `{}`", material.name,
                                                    *colour_word));
            }
            material.colour = *colour;
        }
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
