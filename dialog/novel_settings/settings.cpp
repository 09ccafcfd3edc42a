// Applying changes at the default and the scene level.
#include "dialog/novel_settings/settings.h"

namespace novel_settings {

namespace {

// Takes the value out if it has the type T the target stores, and gives nothing otherwise. Targets
// that are optional themselves get the plain string or number wrapped: the string "a" becomes a
// filled optional inside the result, whose outer level tells a match from a mismatch.
template <class T> std::optional<T> value_as(const Change::Value& v) {
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        if (auto s = std::get_if<std::string>(&v)) return T(*s);
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>) {
        if (auto i = std::get_if<std::uint64_t>(&v)) return T(*i);
        return std::nullopt;
    } else {
        if (auto x = std::get_if<T>(&v)) return *x;
        return std::nullopt;
    }
}

// Makes the index valid: a list of 2 asked for index 4 grows to 5, with default slots between.
// Growing may move the elements, so references into the list must be taken afterwards.
template <class T> void grow(std::vector<T>& list, std::uint64_t index) {
    if (list.size() <= index) list.resize(static_cast<std::size_t>(index) + 1);
}

// Calls `f` with the Override a parameter addresses, creating list slots and map entries it
// needs; `Parameter::Name` is not an Override and is handled by the callers.
template <class F> void with_target(PlayerSettings& s, const Parameter& p, F&& f) {
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Parameter::Color>) {
                f(s.colors.field(k.which));
            } else if constexpr (std::is_same_v<K, Parameter::Timing>) {
                f(s.timing.field(k.which));
            } else if constexpr (std::is_same_v<K, Parameter::Layout>) {
                f(s.layout.field(k.which));
            } else if constexpr (std::is_same_v<K, Parameter::Image>) {
                grow(s.objects.objects, k.object);
                // Taken after the outer list has grown and used before it can grow again, so the
                // reference stays valid.
                auto& images = s.objects.objects[k.object].images;
                grow(images, k.image);
                f(images[k.image]);
            } else if constexpr (std::is_same_v<K, Parameter::Anchor>) {
                grow(s.objects.objects, k.object);
                auto& anchors = s.objects.objects[k.object].anchors;
                grow(anchors, k.anchor);
                f(anchors[k.anchor]);
            } else if constexpr (std::is_same_v<K, Parameter::ObjectScale>) {
                grow(s.objects.objects, k.object);
                f(s.objects.objects[k.object].scale);
            } else if constexpr (std::is_same_v<K, Parameter::LayerObject>) {
                grow(s.layers.layers, k.layer);
                f(s.layers.layers[k.layer].object);
            } else if constexpr (std::is_same_v<K, Parameter::LayerAnchor>) {
                grow(s.layers.layers, k.layer);
                f(s.layers.layers[k.layer].anchor);
            } else if constexpr (std::is_same_v<K, Parameter::LayerPosition>) {
                grow(s.layers.layers, k.layer);
                auto& layer = s.layers.layers[k.layer];
                // The three are of one type, so the expression yields a reference to the member
                // itself and f changes the stored setting, not a copy.
                f(k.field == 0 ? layer.hor : k.field == 1 ? layer.ver : layer.scale);
            } else if constexpr (std::is_same_v<K, Parameter::CustomColor>) {
                // Finds the existing entry or adds one whose base is the zero value.
                f(s.custom_colors.try_emplace(k.name).first->second);
            } else if constexpr (std::is_same_v<K, Parameter::CustomFloat>) {
                f(s.custom_floats.try_emplace(k.name).first->second);
            }
        },
        p.kind);
}

} // namespace

// Drops scene values alone; the list keeps its length and defaults, so layer numbers held in
// parameters stay valid.
void LayerSettings::reset() {
    for (LayerObjectSettings& l : layers) {
        l.object.reset();
        l.anchor.reset();
        l.hor.reset();
        l.ver.reset();
        l.scale.reset();
    }
}

// The scene name wins over the default name, and a character with neither is shown under its own
// key.
std::string Names::get(std::string_view character) const {
    if (auto it = scene.find(character); it != scene.end()) return it->second;
    if (auto it = defaults.find(character); it != defaults.end()) return it->second;
    return std::string(character);
}

// Just the three fixed groups get starting values. Lists and maps begin empty and are filled by
// with_target as parameters address them.
PlayerSettings PlayerSettings::common() {
    PlayerSettings s;
    s.timing = TimingSettings::common();
    s.layout = LayoutSettings::common();
    s.colors = ColorSettings::common();
    return s;
}

void PlayerSettings::set_character_default(const Change& change) {
    // The default level has nothing beneath it to fall back to, so a change without value is
    // ignored here.
    if (!change.value) return;
    // Names are kept per key, so a parameter without a character is stored under the empty string.
    const std::string character = change.parameter.character.value_or("");
    if (std::holds_alternative<Parameter::Name>(change.parameter.kind)) {
        if (auto name = std::get_if<std::string>(&*change.value)) names.defaults.insert_or_assign(character, *name);
        return;
    }
    with_target(*this, change.parameter, [&](auto& target) {
        using T = std::decay_t<decltype(target.base)>;
        if (auto v = value_as<T>(*change.value)) target.set_default(change.parameter.character, std::move(*v));
    });
}

// Sets or drops a value at the scene level, leaving the default beneath it untouched.
void PlayerSettings::change(const Change& change) {
    const std::string character = change.parameter.character.value_or("");
    if (std::holds_alternative<Parameter::Name>(change.parameter.kind)) {
        const std::string* name = change.value ? std::get_if<std::string>(&*change.value) : nullptr;
        if (name) {
            names.scene.insert_or_assign(character, *name);
        } else if (auto it = names.scene.find(character); it != names.scene.end()) {
            names.scene.erase(it);
        }
        return;
    }
    with_target(*this, change.parameter, [&](auto& target) {
        using T = std::decay_t<decltype(target.base)>;
        // Stays empty when the change has no value, and set_scene then drops the scene value of
        // that level.
        std::optional<T> v;
        if (change.value) {
            v = value_as<T>(*change.value);
            if (!v) return; // a value of another type addresses nothing here
        }
        target.set_scene(change.parameter.character, std::move(v));
    });
}

void PlayerSettings::reset() {
    timing.reset();
    layout.reset();
    colors.reset();
    layers.reset();
    // The entries stay with their defaults; just the scene values inside them go.
    for (auto& [name, o] : custom_colors) o.reset();
    for (auto& [name, o] : custom_floats) o.reset();
    // The default names are kept, so Names::get falls back to them.
    names.scene.clear();
}

} // namespace novel_settings
