/*
 * Converts layered characters between their line-based text and memory. try_parse cuts the text
 * into lines, classify sorts each one by its shape alone, and try_parse then applies the rules on
 * order and names, holding one layer open until the next layer line or the end of the text closes
 * it. fmt writes the same form without checking it, so a definition edited in memory can yield
 * text that try_parse refuses.
 */
#include "characters/sprite_layers/definition.h"

#include <fmt/format.h>

#include <unordered_set>

#include "base/unicode.h"

namespace mirrel {

namespace {
// The is_transparent tag, together with std::equal_to<>, lets the name set be searched with a
// string_view without building a string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
} // namespace

std::string ParseError::message() const {
    switch (kind) {
    case Kind::VariantBeforeLayer: return fmt::format("line {}: variant declared before any layer", line);
    case Kind::UnnamedLayer: return fmt::format("line {}: layer without internal name", line);
    case Kind::EmptyLayer: return fmt::format("line {}: layer has no variants", line);
    case Kind::DuplicateLayer: break;
    }
    return fmt::format("line {}: duplicate layer name '{}'", line, name);
}

Line classify(std::string_view line) {
    // The comment is cut before anything else, so a '#' inside a name or path ends the line too.
    // Without one, find gives npos and substr keeps everything.
    line = line.substr(0, line.find('#'));
    line = base::trim(line);
    if (line.empty()) return {Line::Blank{}};
    if (line.front() == '-') {
        const std::string_view rest = base::trim(line.substr(1));
        // Only the first colon splits; later ones belong to the image. "- happy : img/a.png #
        // note" gives the name "happy" and the image "img/a.png".
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return {Line::Variant{rest, {}}};
        return {Line::Variant{base::trim_end(rest.substr(0, colon)), base::trim_start(rest.substr(colon + 1))}};
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {Line::Layer{line, std::nullopt}};
    // "body:" gives an empty display name, which differs from having none, and ": Body" gives an
    // empty layer name, which try_parse rejects.
    return {Line::Layer{base::trim(line.substr(0, colon)), base::trim(line.substr(colon + 1))}};
}

std::expected<CharacterDefinition, ParseError> CharacterDefinition::try_parse(std::string_view text) {
    CharacterDefinition definition;
    std::optional<LayerGroup> open;
    // Kept because an empty layer is noticed only at the next layer line or the end, while the
    // error should point at the layer's own line.
    std::size_t open_line = 0;
    std::unordered_set<std::string, NameHash, std::equal_to<>> names; // of the finished layers
    auto fail = [](ParseError::Kind kind, std::size_t line, std::string name = {}) {
        return std::unexpected(ParseError{kind, line, std::move(name)});
    };
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A last line without a newline moves start to the end of the text, which finishes the
        // loop.
        start = end == std::string_view::npos ? text.size() : end + 1;
        if (end != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
        ++number;
        const Line line = classify(raw);
        if (const auto* variant = std::get_if<Line::Variant>(&line.kind)) {
            if (!open) return fail(ParseError::Kind::VariantBeforeLayer, number);
            open->variants.push_back({std::string(variant->name), std::string(variant->image)});
        } else if (const auto* layer = std::get_if<Line::Layer>(&line.kind)) {
            if (layer->name.empty()) return fail(ParseError::Kind::UnnamedLayer, number);
            if (open) {
                if (open->variants.empty()) return fail(ParseError::Kind::EmptyLayer, open_line);
                // Inserted before the move below takes the name away, and before the duplicate
                // check, so that a layer repeating its direct predecessor is caught as well.
                names.insert(open->name);
                definition.layers.push_back(std::move(*open));
            }
            if (names.contains(layer->name)) return fail(ParseError::Kind::DuplicateLayer, number, std::string(layer->name));
            open = LayerGroup{std::string(layer->name),
                              layer->display_name ? std::optional<std::string>(*layer->display_name) : std::nullopt,
                              {}};
            open_line = number;
        }
    }
    // No further layer line closes the last layer, so it gets its check for variants here.
    if (open) {
        if (open->variants.empty()) return fail(ParseError::Kind::EmptyLayer, open_line);
        definition.layers.push_back(std::move(*open));
    }
    return definition;
}

// Appends to out without clearing it. An empty display name still writes its colon, and so reads
// back as present, while a variant without an image gets no colon.
void CharacterDefinition::fmt(std::string& out) const {
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const LayerGroup& layer = layers[i];
        if (i > 0) out += '\n';
        out += layer.name;
        if (layer.display_name) {
            out += ": ";
            out += *layer.display_name;
        }
        out += '\n';
        for (const auto& variant : layer.variants) {
            out += "- ";
            out += variant.name;
            if (!variant.image.empty()) {
                out += ": ";
                out += variant.image;
            }
            out += '\n';
        }
    }
}

std::string CharacterDefinition::to_string() const {
    std::string out;
    fmt(out);
    return out;
}

} // namespace mirrel
