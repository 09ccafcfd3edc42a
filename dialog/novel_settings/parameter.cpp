// Parameter names and value texts into parameters and changes.
#include "dialog/novel_settings/report.h"
#include "dialog/novel_settings/settings.h"

#include "base/hash.h"
#include "base/numbers.h"
#include "base/unicode.h"

#include <cmath>
#include <fmt/format.h>

namespace novel_settings {

namespace access {

// Gives an object name a stable number, which with_target in settings.cpp uses as a position in
// ObjectSettings::objects. Under Lookup an unknown name yields nothing and the context stays
// unchanged.
std::optional<std::uint64_t> object(Access a, SettingsContext& c, std::string_view name) {
    if (auto it = c.objects.find(name); it != c.objects.end()) return it->second.index;
    if (a == Access::Lookup) return std::nullopt;
    // The size is read before the insertion, so the first object gets 0, the second 1, the third
    // 2. Erasing an entry would break this: with 0, 1 and 2 in use, dropping 0 would make the next
    // new name take 2 again.
    std::uint64_t index = c.objects.size();
    c.objects.emplace(std::string(name), Object{{}, index});
    return index;
}

// Anchors are numbered across the whole context, not per object, so the same anchor name has one
// number whichever object it is used with.
std::optional<std::uint64_t> anchor(Access a, SettingsContext& c, std::string_view name) {
    if (auto it = c.anchors.find(name); it != c.anchors.end()) return it->second;
    if (a == Access::Lookup) return std::nullopt;
    std::uint64_t index = c.anchors.size();
    c.anchors.emplace(std::string(name), index);
    return index;
}

// Returns whether the name may be used: false comes back just for a Lookup of an unregistered
// name. Custom settings have no number; PlayerSettings keys them by the name itself.
bool custom_color(Access a, SettingsContext& c, std::string_view name) {
    if (c.custom_colors.contains(name)) return true;
    if (a == Access::Lookup) return false;
    c.custom_colors.emplace(name);
    return true;
}

bool custom_float(Access a, SettingsContext& c, std::string_view name) {
    if (c.custom_floats.contains(name)) return true;
    if (a == Access::Lookup) return false;
    c.custom_floats.emplace(name);
    return true;
}

// The access mode is ignored: even Create adds no layer, so the context's list must be filled
// beforehand. The position in that list is the layer's number, and of two equal names the first
// wins.
std::optional<std::uint64_t> layer(Access, const SettingsContext& c, std::string_view name) {
    for (std::size_t i = 0; i < c.layers.size(); ++i)
        if (c.layers[i] == name) return i;
    return std::nullopt;
}

} // namespace access

namespace {

struct Split {
    std::string_view before, after;
};

// Takes the result of find or rfind directly, with npos meaning no split. The separator is dropped
// and either half may be empty: "Color:" split at 5 gives "Color" and "". Both halves are views
// into the text, which must outlive them.
std::optional<Split> split_at(std::string_view text, std::size_t at) {
    if (at == std::string_view::npos) return std::nullopt;
    return Split{text.substr(0, at), text.substr(at + 1)};
}

// Numbers images separately within their object, so the first image of each object gets 0.
std::optional<std::uint64_t> image_of(Access a, SettingsContext& c, std::string_view object_name,
                                      std::string_view image) {
    // The result of find is used unchecked, so the object must already be registered.
    // create_parameter ensures that by calling access::object with the same name first.
    Object& o = c.objects.find(object_name)->second;
    if (auto it = o.images.find(image); it != o.images.end()) return it->second;
    if (a == Access::Lookup) return std::nullopt;
    std::uint64_t index = o.images.size();
    o.images.emplace(std::string(image), index);
    return index;
}

// A finite float: an infinite or undefined size would break every layout computed from it.
std::optional<float> finite_float(std::string_view text) {
    auto v = base::parse_f32(text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Shared by the float kinds of value_setter; `what` names the kind of setting in the report when
// the text is not a finite number.
std::optional<Change> float_change(const Parameter& p, std::string_view value, std::string_view what) {
    if (auto v = finite_float(value)) return Change{p, *v};
    report(fmt::format("Parsing {} failed: {}\n", what, quoted(value)));
    return std::nullopt;
}

} // namespace

// Resolves a name without its "Character:" prefix. The word before the first colon picks the kind
// and the rest is read by that kind's own rules. Failure is returned without a report, because
// Parameter::parse may still try the name another way and lookups are expected to miss.
std::optional<Parameter> create_parameter(std::string_view name, std::optional<std::string> character, Access access,
                                          SettingsContext& context) {
    auto head = split_at(name, name.find(':'));
    if (!head) return std::nullopt;
    std::string_view word = head->before;
    std::string_view rest = head->after;
    // The character is attached unchanged to whichever kind is built, so the branches below need
    // not deal with it.
    auto make = [&](Parameter::Kind kind) { return std::optional<Parameter>(Parameter{std::move(kind), character}); };
    if (word == "Color") {
        if (auto c = ColorParameter::parse(rest)) return make(Parameter::Color{*c});
        return std::nullopt;
    }
    if (word == "Timing") {
        if (auto t = TimingParameter::parse(rest)) return make(Parameter::Timing{*t});
        return std::nullopt;
    }
    if (word == "Layout") {
        if (auto l = LayoutParameter::parse(rest)) return make(Parameter::Layout{*l});
        return std::nullopt;
    }
    if (word == "Image" || word == "Anchor" || word == "Transform") {
        // The last colon separates the two parts, so an object name may contain colons itself:
        // "Image:a:b:c" means image "c" of object "a:b".
        auto parts = split_at(rest, rest.rfind(':'));
        if (!parts) return std::nullopt;
        // Checked before the object is resolved, so a Transform with an unknown ending does not
        // leave a new object behind in the context.
        if (word == "Transform" && parts->after != "scale") return std::nullopt;
        auto object = access::object(access, context, parts->before);
        if (!object) return std::nullopt;
        if (word == "Transform") return make(Parameter::ObjectScale{*object});
        if (word == "Image") {
            auto image = image_of(access, context, parts->before, parts->after);
            if (!image) return std::nullopt;
            return make(Parameter::Image{*object, *image});
        }
        auto anchor = access::anchor(access, context, parts->after);
        if (!anchor) return std::nullopt;
        return make(Parameter::Anchor{*object, *anchor});
    }
    if (word == "Object") {
        // Here the first colon separates, so a layer name cannot contain one. "Object:bg:hor"
        // addresses field 0 of layer "bg", provided the context lists that layer.
        auto parts = split_at(rest, rest.find(':'));
        if (!parts) return std::nullopt;
        auto layer = access::layer(access, context, parts->before);
        if (!layer) return std::nullopt;
        if (parts->after == "image") return make(Parameter::LayerObject{*layer});
        // The field numbers 0, 1 and 2 must match the choice of hor, ver and scale in with_target.
        if (parts->after == "hor") return make(Parameter::LayerPosition{*layer, 0});
        if (parts->after == "ver") return make(Parameter::LayerPosition{*layer, 1});
        if (parts->after == "scale") return make(Parameter::LayerPosition{*layer, 2});
        if (parts->after == "anchor") return make(Parameter::LayerAnchor{*layer});
        return std::nullopt;
    }
    if (word == "Parameter") {
        // Everything after the second colon is the custom name, colons included:
        // "Parameter:Number:a:b" names the float "a:b".
        auto parts = split_at(rest, rest.find(':'));
        if (!parts) return std::nullopt;
        if (parts->before == "Color") {
            if (!access::custom_color(access, context, parts->after)) return std::nullopt;
            return make(Parameter::CustomColor{std::string(parts->after)});
        }
        if (parts->before == "Number") {
            if (!access::custom_float(access, context, parts->after)) return std::nullopt;
            return make(Parameter::CustomFloat{std::string(parts->after)});
        }
    }
    return std::nullopt;
}

// Tries the name as a setting for everyone, then as "Character:<who>:<setting>".
// "Character:Ann:Color:x" first fails, as create_parameter has no such word, then splits into
// "Ann" and "Color:x" and is resolved again with that character attached.
std::optional<Parameter> Parameter::parse(std::string_view name, Access access, SettingsContext& context) {
    // A lone dash is a deliberate blank: it resolves to nothing, and the callers that report
    // unresolved names stay silent about it.
    if (name == "-") return std::nullopt;
    if (auto p = create_parameter(name, std::nullopt, access, context)) return p;
    auto head = split_at(name, name.find(':'));
    if (!head || head->before != "Character") return std::nullopt;
    // The character ends at the first colon, so a character name cannot contain one.
    auto qualified = split_at(head->after, head->after.find(':'));
    if (!qualified) return std::nullopt;
    std::string character(qualified->before);
    // The display name exists just in the qualified form; create_parameter has no word for it.
    if (qualified->after == "name") return Parameter{Name{}, std::move(character)};
    return create_parameter(qualified->after, std::move(character), access, context);
}

std::optional<Parameter> Parameter::create(std::string_view name, SettingsContext& context) {
    auto p = parse(name, Access::Create, context);
    if (!p && name != "-") report(fmt::format("Setting not available: {}\n", escape_controls(name)));
    return p;
}

// Has to agree with operator==: equal parameters must give equal hashes, so a field added to a
// kind may be mixed in here but must also take part in the comparison. An absent character and an
// empty one hash alike though they compare unequal, which costs a collision and nothing more.
std::size_t Parameter::hash() const {
    std::uint64_t h = base::fnv1a64(character.value_or(""));
    // The kind's index keeps apart kinds with the same fields, such as LayerObject 2 and
    // LayerAnchor 2.
    h = h * 31 + kind.index();
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            // Multiplying before adding makes the order count, so object 1 with image 2 differs
            // from object 2 with image 1. Overflow wraps, as the type is unsigned.
            auto mix = [&](std::uint64_t v) { h = h * 1099511628211ull + v; };
            if constexpr (std::is_same_v<K, Color>) {
                mix(static_cast<std::uint64_t>(k.which.kind));
                mix(k.which.state);
                mix(k.which.part);
            } else if constexpr (std::is_same_v<K, Timing>) {
                mix(k.which.field);
            } else if constexpr (std::is_same_v<K, Layout>) {
                mix(static_cast<std::uint64_t>(k.which.kind));
                mix(k.which.field);
            } else if constexpr (std::is_same_v<K, Image>) {
                mix(k.object);
                mix(k.image);
            } else if constexpr (std::is_same_v<K, Anchor>) {
                mix(k.object);
                mix(k.anchor);
            } else if constexpr (std::is_same_v<K, ObjectScale>) {
                mix(k.object);
            } else if constexpr (std::is_same_v<K, LayerObject> || std::is_same_v<K, LayerAnchor>) {
                mix(k.layer);
            } else if constexpr (std::is_same_v<K, LayerPosition>) {
                mix(k.layer);
                mix(k.field);
            } else if constexpr (std::is_same_v<K, CustomColor> || std::is_same_v<K, CustomFloat>) {
                mix(base::fnv1a64(k.name));
            }
        },
        kind);
    return static_cast<std::size_t>(h);
}

// The parameter's kind decides how the text is read and which alternative of Change::Value
// results. That alternative must be the one value_as expects for the target, or the change has no
// effect at the default level.
std::optional<Change> value_setter(const Parameter& p, std::string_view value, SettingsContext&) {
    return std::visit(
        [&](const auto& k) -> std::optional<Change> {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Parameter::Color> || std::is_same_v<K, Parameter::CustomColor>) {
                // Color here is the alias from override.h; the parameter kind of the same name
                // needs its Parameter:: prefix outside that struct.
                if (auto c = Color::from_str(value)) return Change{p, *c};
                report(fmt::format("Color {} does not exist\n", quoted(value)));
                return std::nullopt;
            } else if constexpr (std::is_same_v<K, Parameter::Timing>) {
                return float_change(p, value, "timing parameter");
            } else if constexpr (std::is_same_v<K, Parameter::Layout>) {
                return float_change(p, value, "layout parameter");
            } else if constexpr (std::is_same_v<K, Parameter::ObjectScale>) {
                return float_change(p, value, "image scale parameter");
            } else if constexpr (std::is_same_v<K, Parameter::CustomFloat>) {
                return float_change(p, value, "custom float parameter");
            } else if constexpr (std::is_same_v<K, Parameter::Anchor>) {
                // Finds the first white space character. Its start and its end are kept separately
                // because it may take more than one byte. For "0.5 1.0" split becomes 3 and after
                // 4, giving "0.5" and "1.0".
                std::size_t pos = 0;
                std::size_t split = std::string_view::npos;
                std::size_t after = 0;
                while (pos < value.size()) {
                    std::size_t at = pos;
                    auto c = base::next_char(value, pos);
                    if (c && base::is_white_space(*c)) {
                        split = at;
                        after = pos;
                        break;
                    }
                }
                // Without white space there is no second number, so the whole text is reported.
                if (split == std::string_view::npos) {
                    report(fmt::format("Parsing object anchor parameter failed: {}\n", quoted(value)));
                    return std::nullopt;
                }
                std::string_view xs = value.substr(0, split);
                std::string_view ys = value.substr(after);
                // The halves are checked in turn and the first bad one ends the work, so a bad
                // pair gives one report that quotes just the failing half.
                auto x = finite_float(xs);
                if (!x) {
                    report(fmt::format("Parsing {} failed: {}\n", "object anchor parameter", quoted(xs)));
                    return std::nullopt;
                }
                auto y = finite_float(ys);
                if (!y) {
                    report(fmt::format("Parsing {} failed: {}\n", "object anchor parameter", quoted(ys)));
                    return std::nullopt;
                }
                return Change{p, std::pair<float, float>{*x, *y}};
            } else if constexpr (std::is_same_v<K, Parameter::Image> || std::is_same_v<K, Parameter::Name>) {
                // The text is taken as it stands, with no check and no report, even when empty.
                return Change{p, std::string(value)};
            } else {
                // Layers are never registered here, so their values are never read.
                return std::nullopt;
            }
        },
        p.kind);
}

// Failure becomes a change without value, which PlayerSettings::change treats as dropping the
// scene value, so the default shows again.
Change Change::value_change(const Parameter& parameter, std::string_view value, SettingsContext& context) {
    if (auto c = value_setter(parameter, value, context)) return std::move(*c);
    return Change{parameter, std::nullopt};
}

// Sets a value at the default level. The name is resolved first, so one that introduces a new
// object or custom setting stays registered even if its value then fails to parse.
void PlayerSettings::apply_setting(SettingsContext& context, std::string_view name, std::string_view value) {
    auto p = Parameter::parse(name, Access::Create, context);
    if (!p) {
        if (name != "-") report(fmt::format("Setting not available: {}\n", escape_controls(name)));
        return;
    }
    if (auto change = value_setter(*p, value, context)) set_character_default(*change);
}

void PlayerSettings::extract_settings(SettingsContext& context, config_lines::Config& map) {
    // The pairs are moved out and the map is assigned afresh, since a moved-from container need
    // not be empty. If two keys address the same setting, the later one with a valid value wins.
    config_lines::Config taken = std::move(map);
    map = config_lines::Config{};
    for (const auto& [key, value] : taken) apply_setting(context, key, value);
}

} // namespace novel_settings
