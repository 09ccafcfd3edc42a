// One player setting at its two levels: the default level (a project file or the style pane,
// for everyone and per character) and the scene level (events while a scene plays, for everyone
// and per character). A scene value for everyone wins over everything; reset ends a scene.
#pragma once

#include "section_format/simple_color.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace novel_settings {

using Color = simple_color::Color;

// Character names compared byte for byte, looked up without building a string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T> using ByName = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

// The zero of each setting type: transparent black for colours, not the colour type's opaque default.
template <class T> T zero_value() {
    if constexpr (std::is_same_v<T, Color>) {
        return Color{0, 0, 0, 0};
    } else {
        return T{};
    }
}

template <class T> struct Override {
    T base = zero_value<T>();
    ByName<T> character_defaults;
    std::optional<T> scene;
    ByName<T> character_scene;

    [[nodiscard]] static Override from(T value) {
        Override o;
        o.base = std::move(value);
        return o;
    }

    // The value in force for `character` (empty: no character).
    [[nodiscard]] const T& get_ref(std::string_view character) const {
        if (scene) return *scene;
        if (!character.empty()) {
            if (auto it = character_scene.find(character); it != character_scene.end()) return it->second;
            if (auto it = character_defaults.find(character); it != character_defaults.end()) return it->second;
        }
        return base;
    }

    void set_default(const std::optional<std::string>& character, T value) {
        if (character && !character->empty()) {
            character_defaults.insert_or_assign(*character, std::move(value));
        } else {
            base = std::move(value);
        }
    }

    // An absent value drops the scene value of that level.
    void set_scene(const std::optional<std::string>& character, std::optional<T> value) {
        if (character && !character->empty()) {
            if (value) {
                character_scene.insert_or_assign(*character, std::move(*value));
            } else if (auto it = character_scene.find(*character); it != character_scene.end()) {
                character_scene.erase(it);
            }
        } else {
            scene = std::move(value);
        }
    }

    void reset() {
        scene.reset();
        character_scene.clear();
    }
};

} // namespace novel_settings
