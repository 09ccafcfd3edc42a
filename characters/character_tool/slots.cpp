/*
 * Derives slot names, colours and bounds from a loaded scene without touching the renderer. A
 * colour is looked up in steps: slot_tint tries the user's list, then slot_color tries the file's
 * material, then the keyword table decides. initial_material_colors runs the last two steps to
 * fill the first user list, so the controls start from the colours the character would have shown
 * anyway.
 */
#include "characters/character_tool/slots.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numbers.h"
#include "base/unicode.h"
#include "scene/render/srgb.h"

namespace character_editor::slots {

using game_mesh::loader::LoadedObject;
using game_mesh::loader::LoadedScene;

namespace {

Rgb keyword_color(std::string_view name) {
    const std::string lower = base::to_lowercase(name);
    auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    // Matching is by substring and the first hit wins, so the order of these tests matters.
    // "Eyebrow_L" contains "eye" and must be excluded here to reach the hair colour below;
    // "mouth_teeth" gets the mouth colour, not the teeth one.
    if (has("eye") && !has("eyebrow") && !has("eyelash")) return {0.25f, 0.35f, 0.55f};
    if (has("eyebrow") || has("eyelash") || has("hair")) return {0.18f, 0.12f, 0.08f};
    if (has("tongue") || has("mouth") || has("gum")) return {0.66f, 0.24f, 0.26f};
    if (has("teeth") || has("nail")) return {0.94f, 0.92f, 0.88f};
    return {0.9f, 0.79f, 0.68f};
}

void add_slot_names(const LoadedObject& object, std::vector<std::string>& names) {
    if (!object.parts().slots.empty()) {
        names.insert(names.end(), object.parts().slots.begin(), object.parts().slots.end());
        return;
    }
    // The "hair" fallback is the same as in register_hair, so a hair mesh without a material is
    // found under the name its colour control shows.
    names.push_back(object.material.value_or("hair"));
}

} // namespace

Rgb slot_color(const LoadedScene& loaded, std::string_view name) {
    auto it = std::find_if(loaded.materials.begin(), loaded.materials.end(),
                           [&](const auto& m) { return m.name == name; });
    if (it != loaded.materials.end() && it->colour) {
        const auto& c = *it->colour;
        return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
    }
    return keyword_color(name);
}

std::array<float, 4> slot_tint(const LoadedScene& loaded, const recipe::SlotColors& colors, const std::string& name) {
    Rgb rgb{};
    const auto chosen = std::ranges::find(colors, name, &std::pair<std::string, recipe::Rgb8>::first);
    if (chosen != colors.end())
        rgb = {chosen->second[0] / 255.0f, chosen->second[1] / 255.0f, chosen->second[2] / 255.0f};
    else
        rgb = slot_color(loaded, name);
    using scene_render::draw::linear_from_srgb;
    // Only the three colours are converted; alpha is fixed at 1.
    return {linear_from_srgb(rgb[0]), linear_from_srgb(rgb[1]), linear_from_srgb(rgb[2]), 1.0f};
}

std::vector<const LoadedObject*> drawable(const std::vector<LoadedObject>& objects) {
    // Holds pointers into the caller's vector, so they dangle once it is resized or destroyed.
    std::vector<const LoadedObject*> out;
    for (const auto& object : objects)
        if (!object.faces.empty()) out.push_back(&object);
    return out;
}

std::vector<std::string> material_slot_names(const std::vector<LoadedObject>& objects) {
    std::vector<std::string> names;
    for (const LoadedObject* object : drawable(objects))
        add_slot_names(*object, names);
    for (const auto& object : objects)
        if (object.parts().hair) add_slot_names(object, names);
    // std::unique removes only neighbouring repeats, hence the sort. Repeats are normal: an object
    // with both faces and hair is added by both loops.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

recipe::SlotColors initial_material_colors(const LoadedScene& loaded, const std::vector<std::string>& names) {
    recipe::SlotColors out;
    out.reserve(names.size());
    for (const auto& name : names) {
        const Rgb c = slot_color(loaded, name);
        recipe::Rgb8 bytes{};
        // The default eye colour {0.25, 0.35, 0.55} scales to 63.75, 89.25 and 140.25 and becomes
        // the bytes 64, 89 and 140.
        for (std::size_t i = 0; i < 3; ++i)
            bytes[i] =
                base::saturating_cast<std::uint8_t>(std::clamp(std::round(c[i] * 255.0f), 0.0f, 255.0f));
        out.emplace_back(name, bytes);
    }
    return out;
}

Bounds bounds_of(const LoadedScene& loaded) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Starting with the box inside out makes the first real coordinate replace both ends.
    std::array<float, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (const auto& object : loaded.objects)
        for (const auto& p : object.positions)
            for (std::size_t i = 0; i < 3; ++i) {
                lo[i] = base::min_ignore_nan(lo[i], p[i]);
                hi[i] = base::max_ignore_nan(hi[i], p[i]);
            }
    // Still inside out on the first axis means no usable coordinate was found, so the default
    // sphere is returned.
    if (lo[0] > hi[0]) return Bounds{};
    Bounds out;
    std::array<float, 3> d{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Adding in double keeps the sum of two very large floats from overflowing.
        out.centre[i] = static_cast<float>((static_cast<double>(lo[i]) + static_cast<double>(hi[i])) * 0.5);
        d[i] = hi[i] - lo[i];
    }
    // A box of 2 by 2 by 1 has a diagonal of 3 and so a radius of 1.5. A single point gives radius
    // 0, not the default 1.
    out.radius = 0.5f * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return out;
}

} // namespace character_editor::slots
