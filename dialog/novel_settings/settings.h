// Every setting of the visual-novel player whose dialogue box the Dialog tool previews, the
// resolved parameter names that address them and the changes that set them. Names are resolved
// against a context that registers the image objects, images, anchors and custom names earlier
// names introduced. Problems go to the report sink (report.h) as one line each and the offending
// name or value is skipped.
#pragma once

#include "dialog/novel_settings/groups.h"
#include "dialog/novel_settings/override.h"
#include "section_format/config_lines.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace novel_settings {

struct ObjectData {
    std::vector<Override<std::optional<std::string>>> images;
    std::vector<Override<std::pair<float, float>>> anchors;
    Override<float> scale = Override<float>::from(1.0f);
};

struct ObjectSettings {
    std::vector<ObjectData> objects;
};

struct LayerObjectSettings {
    Override<std::optional<std::uint64_t>> object;
    Override<std::optional<std::uint64_t>> anchor;
    Override<float> hor, ver;
    Override<float> scale = Override<float>::from(1.0f);
};

struct LayerSettings {
    std::vector<LayerObjectSettings> layers;
    void reset();
};

struct Names {
    ByName<std::string> defaults;
    ByName<std::string> scene;
    [[nodiscard]] std::string get(std::string_view character) const;
};

struct Object {
    ByName<std::uint64_t> images;
    std::uint64_t index = 0;
};

struct SettingsContext {
    std::vector<std::string> layers;
    ByName<Object> objects;
    ByName<std::uint64_t> anchors;
    std::unordered_set<std::string, NameHash, std::equal_to<>> custom_colors;
    std::unordered_set<std::string, NameHash, std::equal_to<>> custom_floats;

    [[nodiscard]] static SettingsContext new_context() { return {}; }
};

// Create registers what a name mentions and is missing; Lookup leaves the name unresolved then.
enum class Access { Create, Lookup };

namespace access {
[[nodiscard]] std::optional<std::uint64_t> object(Access a, SettingsContext& c, std::string_view name);
[[nodiscard]] std::optional<std::uint64_t> anchor(Access a, SettingsContext& c, std::string_view name);
[[nodiscard]] bool custom_color(Access a, SettingsContext& c, std::string_view name);
[[nodiscard]] bool custom_float(Access a, SettingsContext& c, std::string_view name);
[[nodiscard]] std::optional<std::uint64_t> layer(Access a, const SettingsContext& c, std::string_view name);
} // namespace access

struct Parameter {
    struct Color { ColorParameter which; friend bool operator==(const Color&, const Color&) = default; };
    struct Timing { TimingParameter which; friend bool operator==(const Timing&, const Timing&) = default; };
    struct Image {
        std::uint64_t object, image;
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct Anchor {
        std::uint64_t object, anchor;
        friend bool operator==(const Anchor&, const Anchor&) = default;
    };
    struct ObjectScale { std::uint64_t object; friend bool operator==(const ObjectScale&, const ObjectScale&) = default; };
    struct LayerObject { std::uint64_t layer; friend bool operator==(const LayerObject&, const LayerObject&) = default; };
    struct LayerPosition {
        std::uint64_t layer, field; // hor, ver, scale
        friend bool operator==(const LayerPosition&, const LayerPosition&) = default;
    };
    struct LayerAnchor { std::uint64_t layer; friend bool operator==(const LayerAnchor&, const LayerAnchor&) = default; };
    struct Layout { LayoutParameter which; friend bool operator==(const Layout&, const Layout&) = default; };
    struct Name { friend bool operator==(const Name&, const Name&) = default; };
    struct CustomColor { std::string name; friend bool operator==(const CustomColor&, const CustomColor&) = default; };
    struct CustomFloat { std::string name; friend bool operator==(const CustomFloat&, const CustomFloat&) = default; };
    using Kind = std::variant<Color, Timing, Image, Anchor, ObjectScale, LayerObject, LayerPosition, LayerAnchor,
                              Layout, Name, CustomColor, CustomFloat>;

    Kind kind;
    std::optional<std::string> character;

    [[nodiscard]] static std::optional<Parameter> parse(std::string_view name, Access access, SettingsContext& context);
    [[nodiscard]] static std::optional<Parameter> lookup(std::string_view name, SettingsContext& context) {
        return parse(name, Access::Lookup, context);
    }
    // The script reader's hook: Create, and a report when the name resolves to nothing.
    [[nodiscard]] static std::optional<Parameter> create(std::string_view name, SettingsContext& context);
    [[nodiscard]] std::size_t hash() const;
    friend bool operator==(const Parameter&, const Parameter&) = default;
};

[[nodiscard]] std::optional<Parameter> create_parameter(std::string_view name, std::optional<std::string> character,
                                                        Access access, SettingsContext& context);

struct Change {
    using Value = std::variant<novel_settings::Color, float, std::string, std::pair<float, float>, std::uint64_t>;
    Parameter parameter;
    std::optional<Value> value; // absent: drop the scene value

    // The script reader's hook: a value that does not parse gives a change without value.
    [[nodiscard]] static Change value_change(const Parameter& parameter, std::string_view value, SettingsContext& context);
};

// A change with a value, or nothing after reporting why the text is no value of that kind.
[[nodiscard]] std::optional<Change> value_setter(const Parameter& parameter, std::string_view value,
                                                 SettingsContext& context);

struct PlayerSettings {
    ObjectSettings objects;
    LayerSettings layers;
    TimingSettings timing;
    LayoutSettings layout;
    ColorSettings colors;
    Names names;
    ByName<Override<Color>> custom_colors;
    ByName<Override<float>> custom_floats;

    [[nodiscard]] static PlayerSettings common();
    void set_character_default(const Change& change);
    void change(const Change& change);
    void reset();

    void apply_setting(SettingsContext& context, std::string_view name, std::string_view value);
    // Applies every pair of the map in its order, then empties it.
    void extract_settings(SettingsContext& context, config_lines::Config& map);
};

} // namespace novel_settings

template <> struct std::hash<novel_settings::Parameter> {
    std::size_t operator()(const novel_settings::Parameter& p) const { return p.hash(); }
};
