// A layered sprite character (`.mirrel`): layers from bottom to top, each with the variants that
// can be shown in it, each variant naming one image relative to the definition's folder. The
// text is one line per layer or variant ("- name: image"), with '#' comments and no escapes.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirrel {

struct LayerEntry {
    std::string name;  // may be empty; duplicates allowed
    std::string image; // relative to the definition's folder; empty: no image
    friend bool operator==(const LayerEntry&, const LayerEntry&) = default;
};

struct LayerGroup {
    std::string name;                        // non-empty and unique once read
    std::optional<std::string> display_name; // present as soon as the line has a colon
    std::vector<LayerEntry> variants;        // never empty once read
    friend bool operator==(const LayerGroup&, const LayerGroup&) = default;
};

struct ParseError {
    enum class Kind { VariantBeforeLayer, UnnamedLayer, EmptyLayer, DuplicateLayer } kind;
    std::size_t line; // 1-based
    std::string name; // the repeated name of DuplicateLayer
    [[nodiscard]] std::string message() const;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// One classified line; the views point into the line.
struct Line {
    struct Blank {
        friend bool operator==(const Blank&, const Blank&) = default;
    };
    struct Layer {
        std::string_view name;
        std::optional<std::string_view> display_name;
        friend bool operator==(const Layer&, const Layer&) = default;
    };
    struct Variant {
        std::string_view name, image;
        friend bool operator==(const Variant&, const Variant&) = default;
    };
    std::variant<Blank, Layer, Variant> kind;
    friend bool operator==(const Line&, const Line&) = default;
};

[[nodiscard]] Line classify(std::string_view line);

struct CharacterDefinition {
    std::vector<LayerGroup> layers; // first = bottom

    // The first error ends the read.
    [[nodiscard]] static std::expected<CharacterDefinition, ParseError> try_parse(std::string_view text);
    // The text form: layers separated by one empty line; nothing for no layers.
    void fmt(std::string& out) const;
    [[nodiscard]] std::string to_string() const;
    friend bool operator==(const CharacterDefinition&, const CharacterDefinition&) = default;
};

} // namespace mirrel
