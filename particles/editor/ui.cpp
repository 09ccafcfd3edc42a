/*
 * Draws the editor's control panel in immediate mode: each frame rebuilds the widgets from the
 * Editor and writes their edits back at once. build_ui lays out the file, parameter and preview
 * sections in a scrolling side panel and hands the remaining area to the preview. Effect
 * parameters are edited on a copy that is passed to the document's change call when something
 * moved, while preview settings go straight into the Editor. Texts are looked up by key as they
 * are drawn, so a language switch needs no rebuild, and widget ids are kept independent of the
 * language.
 */
#include "particles/editor/ui.h"

#include "panels/panel.h"
#include "particles/editor/locale.h"
#include "platform/gui/number_field.h"
#include "platform/gui/text_field.h"
#include "platform/gui/text.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <type_traits>

namespace simple_particles_editor::ui {

namespace {

namespace fx = simple_particles::effect;
using locale::t;

// The order is shared with the label keys in shape_label, which pairs the two arrays by index. A
// new word needs an entry at the same place in both, and a branch in default_shape.
constexpr std::array<std::string_view, 9> shape_keywords{"point", "sphere", "hemisphere", "cone", "box",
                                                         "disc",  "ring",   "line",       "rect"};

// A label that keeps its widget id when the language changes.
std::string label(std::string_view key) { return fmt::format("{}###{}", t(key), key); }

// A number typed into a slider (Ctrl+click) is held to the slider's range, as dragging it is.
bool slider(std::string_view key, float& value, float min, float max) {
    return gui::slider_float(label(key).c_str(), &value, min, max, "%.3f", ImGuiSliderFlags_AlwaysClamp);
}

// A drag value showing "<text> <number>".
bool drag(std::string_view id, std::string_view key, float& value, float speed, float min, float max) {
    // fmt fills in the text and leaves "%.2f" for the widget to fill with the number. The text
    // thus becomes part of a printf format, so a translation used here must not contain a percent
    // sign.
    std::string format = fmt::format("{} %.2f", t(key));
    // The id comes from `id` and not from the text. Rows of a list share the same ids and rely on
    // the PushID in key_rows to tell them apart.
    return gui::drag_float(fmt::format("##{}", id).c_str(), &value, speed, min, max, format.c_str(),
                           ImGuiSliderFlags_AlwaysClamp);
}

// Edited as a signed number, so a typed "-5" clamps to the range's low end instead of wrapping
// round to a huge unsigned value that clamps to the high end; the field is wide enough for its
// text and the range's widest number, in every language.
template <class T> bool drag_integer(std::string_view key, T& value, T min, T max) {
    // The range must also fit a signed 64-bit number, because both ends are converted to one
    // below.
    static_assert(std::is_unsigned_v<T> && sizeof(T) <= 8);
    const std::string prefix(t(key));
    const std::string format = fmt::format("{} %lld", prefix);
    const float needed = ImGui::CalcTextSize(fmt::format("{} {}", prefix, max).c_str()).x +
                         2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SetNextItemWidth(std::max(ImGui::CalcItemWidth(), needed));
    const auto lo = static_cast<std::int64_t>(min), hi = static_cast<std::int64_t>(max);
    // Limited before the conversion: a stored value of 2^63 or more would otherwise turn negative
    // and show as the low end.
    std::int64_t edited = static_cast<std::int64_t>(std::min<T>(value, max));
    // The 64-bit field moves one unit per pixel and the narrower one a tenth, which suits their
    // ranges of 100000 and 1000.
    const float speed = sizeof(T) == 8 ? 1.0f : 0.1f;
    if (!gui::drag_scalar(fmt::format("##{}", key).c_str(), ImGuiDataType_S64, &edited, speed, &lo, &hi,
                          format.c_str(), ImGuiSliderFlags_AlwaysClamp))
        return false;
    const T next = static_cast<T>(std::clamp(edited, lo, hi));
    // Compared with the stored value, so an edit that ends on the same number isn't reported. A
    // stored value above the range is shown as the maximum but stays untouched until the user
    // edits the field.
    if (next == value) return false;
    value = next;
    return true;
}

void heading(std::string_view key) { gui::text(t(key)); }

void text(std::string_view s) {
    // Position 0 wraps at the right edge of the window's content area instead of a fixed column.
    ImGui::PushTextWrapPos(0.0f);
    gui::text_wrapped(s);
    ImGui::PopTextWrapPos();
}

// Rows of equal height, of which only those in view are laid out: a curve or gradient of
// thousands of keys costs a frame what the rows shown cost. `row(i)` draws row i.
template <class Row> void key_rows(std::size_t count, Row&& row) {
    ImGuiListClipper clipper;
    // The clipper counts in int, hence the cap. It skips rows by multiplying this height, so a row
    // must stay one frame high; a second line in it would shift the rows after it.
    clipper.Begin(static_cast<int>(std::min<std::size_t>(count, INT_MAX)), ImGui::GetFrameHeightWithSpacing());
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            // Gives the widgets of each row ids of their own, as the row callbacks use the same
            // names for every row.
            ImGui::PushID(i);
            row(static_cast<std::size_t>(i));
            ImGui::PopID();
        }
    clipper.End();
}

// Draws one row per key and notes what the user did, then applies it after the loop. The list
// therefore keeps its length and order while the rows are being drawn. Returns true when the curve
// was replaced.
bool curve_editor(fx::Curve& curve) {
    // The last key can't be removed, so this editor doesn't empty a curve.
    const bool removable = curve.keys.size() > 1;
    std::optional<std::pair<std::size_t, std::pair<float, float>>> edited;
    std::optional<std::size_t> remove;
    // Keeps these rows apart from the gradient's, which sit in the same window with the same row
    // numbers and a time field of the same id.
    ImGui::PushID("size_keys");
    key_rows(curve.keys.size(), [&](std::size_t i) {
        auto key = curve.keys[i];
        ImGui::SetNextItemWidth(90);
        bool changed = drag("t", "time", key.first, 0.01f, 0, 1);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(90);
        changed |= drag("v", "size", key.second, 0.01f, 0, 8);
        if (changed) edited = {i, key};
        if (removable) {
            ImGui::SameLine();
            if (ImGui::SmallButton("\u2212")) remove = i;
        }
    });
    ImGui::PopID();
    // The keys are copied only for a change.
    const bool add = !remove && ImGui::Button(label("add_key").c_str());
    if (!edited && !remove && !add) return false;
    auto keys = curve.keys;
    // Applied before a removal, because both indices refer to the list as it was drawn.
    if (edited) keys[edited->first] = edited->second;
    // The add button is skipped in a frame with a removal, so the list grows or shrinks by one key
    // at most.
    if (remove) {
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(*remove));
    } else if (add) {
        // A new key goes a quarter after the last one and takes its size, so the curve's end keeps
        // its value. After a last key at 0.9 the sum 1.15 is held to 1.
        keys.push_back(keys.empty() ? std::pair{0.25f, 1.0f}
                                    : std::pair{std::min(keys.back().first + 0.25f, 1.0f), keys.back().second});
    }
    // Goes through from_keys instead of writing into the curve, so an edited list is built the
    // same way as a new one.
    curve = fx::Curve::from_keys(std::move(keys));
    return true;
}

// Works as curve_editor does, with a colour and its alpha in place of the size: rows edit copies,
// and one new gradient is built after the loop.
bool gradient_editor(fx::Gradient& gradient) {
    const bool removable = gradient.stops.size() > 1;
    std::optional<std::pair<std::size_t, std::pair<float, fx::Rgba>>> edited;
    std::optional<std::size_t> remove;
    ImGui::PushID("colour_stops");
    key_rows(gradient.stops.size(), [&](std::size_t i) {
        auto stop = gradient.stops[i];
        ImGui::SetNextItemWidth(90);
        bool changed = drag("t", "time", stop.first, 0.01f, 0, 1);
        ImGui::SameLine();
        changed |= ImGui::ColorEdit4("##colour", stop.second.data(),
                                     ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar |
                                         ImGuiColorEditFlags_AlphaPreviewHalf);
        if (changed) edited = {i, stop};
        if (removable) {
            ImGui::SameLine();
            if (ImGui::SmallButton("\u2212")) remove = i;
        }
    });
    ImGui::PopID();
    const bool add = !remove && ImGui::Button(label("add_stop").c_str());
    if (!edited && !remove && !add) return false;
    auto stops = gradient.stops;
    if (edited) stops[edited->first] = edited->second;
    if (remove) {
        stops.erase(stops.begin() + static_cast<std::ptrdiff_t>(*remove));
    } else if (add) {
        // Repeats the last stop's colour a quarter later, at most at 1; an empty gradient starts
        // with opaque white.
        stops.push_back(stops.empty() ? std::pair{0.25f, fx::Rgba{1, 1, 1, 1}}
                                      : std::pair{std::min(stops.back().first + 0.25f, 1.0f), stops.back().second});
    }
    gradient = fx::Gradient::from_stops(std::move(stops));
    return true;
}

bool shape_sliders(fx::EmitterShape& shape) {
    return std::visit(
        [](auto& s) {
            using S = std::decay_t<decltype(s)>;
            // The branches are chosen at compile time, because the shapes have different members
            // and a plain if would have to compile each branch for each shape.
            if constexpr (std::is_same_v<S, fx::Point>) {
                return false;
            } else if constexpr (std::is_same_v<S, fx::Cone>) {
                bool a = slider("radius", s.radius, 0, 3);
                // The slider is called before the || so that it is drawn in any case. Written as
                // `a || slider(...)`, it would vanish in the frames where the radius changes.
                return slider("angle", s.angle, 0, 90) || a;
            } else if constexpr (std::is_same_v<S, fx::Box>) {
                bool a = slider("width", s.size[0], 0, 5);
                bool b = slider("height", s.size[1], 0, 5);
                return slider("depth", s.size[2], 0, 5) || a || b;
            } else if constexpr (std::is_same_v<S, fx::Line>) {
                return slider("length", s.length, 0, 8);
            } else if constexpr (std::is_same_v<S, fx::Rect>) {
                bool a = slider("width", s.size[0], 0, 8);
                return slider("depth", s.size[1], 0, 8) || a;
            } else {
                // Serves the shapes described by a radius alone: sphere, hemisphere, disc and
                // ring. A new shape without a radius member fails to compile here until it gets
                // its own branch.
                return slider("radius", s.radius, 0, 3);
            }
        },
        shape);
}

void file_section(Editor& editor) {
    heading("file");
    const float close_width = ImGui::CalcTextSize("\u00d7").x + 2 * ImGui::GetStyle().FramePadding.x;
    // Right-aligns the close button, but no further left than 60, so that a narrow panel doesn't
    // push it over the heading.
    ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - close_width, 60.0f));
    // The panel is still drawn to its end in this frame; build_ui looks at the flag in the next
    // one.
    if (ImGui::SmallButton("\u00d7")) editor.panel_open = false;
    gui::text(t("path"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    gui::input_text("##path", editor.path_text);
    if (ImGui::Button(label("save").c_str())) editor.save();
    ImGui::SameLine();
    if (ImGui::Button(label("load").c_str())) {
        // In a host the click just leaves a request in open_request, and nothing is loaded here.
        // Standing alone, the editor loads the path at once.
        if (editor.hosted)
            editor.open_request = quorlin::files::open_here(std::filesystem::path(editor.path_text), true);
        else
            editor.load();
    }
    // Wrapped below the buttons, in a space kept for it, so the rows below stay where the pointer
    // expects them whatever the text.
    gui::status_lines(editor.status, 3);
    gui::text(t("language"));
    ImGui::SameLine();
    const bool german = locale::current() == locale::Language::German;
    // Wide enough for either language's name, whatever room the sliders' labels take.
    ImGui::SetNextItemWidth(ImGui::CalcTextSize("Deutsch").x + ImGui::GetFrameHeight() + ImGui::GetStyle().FramePadding.x * 2);
    if (ImGui::BeginCombo("###language", german ? "Deutsch" : "English")) {
        // Takes effect immediately: texts drawn after this point in the same frame already use the
        // new language, those above follow in the next.
        if (ImGui::Selectable("English", !german)) locale::set(locale::Language::English);
        if (ImGui::Selectable("Deutsch", german)) locale::set(locale::Language::German);
        ImGui::EndCombo();
    }
}

// Edits the Editor directly and returns nothing, since these settings belong to the preview and
// must not mark the effect as changed.
void preview_section(Editor& editor) {
    heading("preview");
    text(t("preview_hint"));
    // Indexed by the value of PreviewMotion, and the chosen index is cast back to it, so the order
    // here must match the enumerators.
    constexpr std::array<std::string_view, 5> motion_keys{"motion_static", "motion_circle", "motion_line",
                                                          "motion_figure8", "motion_mouse_follow"};
    const auto current = static_cast<std::size_t>(editor.motion);
    if (ImGui::BeginCombo("###motion", std::string(t(motion_keys[current])).c_str())) {
        for (std::size_t i = 0; i < motion_keys.size(); ++i) {
            if (ImGui::Selectable(label(motion_keys[i]).c_str(), i == current)) {
                editor.motion = static_cast<PreviewMotion>(i);
            }
        }
        ImGui::EndCombo();
    }
    // Shows just the setting that matters for the motion: a delay when following the mouse, a
    // speed on a path, and neither when static.
    if (editor.motion == PreviewMotion::MouseFollow) {
        (void)slider("follow_delay", editor.follow_delay, 0.01f, 1);
    } else if (editor.motion != PreviewMotion::Static) {
        (void)slider("path_speed", editor.path_speed, 0, 4);
    }
    (void)slider("wind_x", editor.wind[0], -8, 8);
    (void)slider("wind_y", editor.wind[1], -8, 8);
    (void)slider("wind_z", editor.wind[2], -8, 8);
    gui::text(t("background"));
    ImGui::SameLine();
    ImGui::ColorEdit3("##background", editor.background.data(), ImGuiColorEditFlags_NoInputs);
    (void)ImGui::Checkbox(label("show_axes").c_str(), &editor.show_axes);
    // The orbit hint and the reset button are left out while the emitter follows the mouse.
    if (editor.motion != PreviewMotion::MouseFollow) {
        text(t("orbit_hint"));
        if (ImGui::Button(label("reset_view").c_str())) {
            editor.yaw = 0.0f;
            editor.pitch = 0.35f;
        }
    }
}

} // namespace

std::string_view shape_label(std::string_view keyword) {
    constexpr std::array<std::string_view, 9> keys{"shape_point", "shape_sphere", "shape_hemisphere",
                                                   "shape_cone",  "shape_box",    "shape_disc",
                                                   "shape_ring",  "shape_line",   "shape_rect"};
    for (std::size_t i = 0; i < shape_keywords.size(); ++i) {
        if (shape_keywords[i] == keyword) return t(keys[i]);
    }
    // An unknown word is labelled as a point, in line with default_shape, which turns it into one.
    return t("shape_point");
}

// Gives a newly picked shape its starting dimensions, which lie within the ranges of
// shape_sliders. The former shape's dimensions aren't carried over.
fx::EmitterShape default_shape(std::string_view keyword) {
    if (keyword == "sphere") return fx::Sphere{0.5f};
    if (keyword == "hemisphere") return fx::Hemisphere{0.5f};
    if (keyword == "cone") return fx::Cone{0.2f, 25};
    if (keyword == "box") return fx::Box{{1, 1, 1}};
    if (keyword == "disc") return fx::Disc{1};
    if (keyword == "ring") return fx::Ring{1};
    if (keyword == "line") return fx::Line{2};
    if (keyword == "rect") return fx::Rect{{2, 2}};
    // Reached by "point" as well as by words not listed above.
    return fx::Point{};
}

bool parameter_section(Editor& editor) {
    // The widgets edit a copy; a change reaches the effect through the session, which marks it.
    ParticleEffect e = editor.document.value();
    bool changed = false;
    ImGui::Separator();
    heading("parameters");
    text(t("parameters_hint"));
    // The |= evaluates its right side even when `changed` is already true. With || the widgets
    // after the first edited one would not be drawn in that frame.
    changed |= slider("rate", e.rate, 0, 400);
    changed |= slider("rate_distance", e.rate_distance, 0, 200);
    changed |= slider("lifetime_min", e.lifetime[0], 0.05f, 4);
    changed |= slider("lifetime_max", e.lifetime[1], 0.05f, 4);
    changed |= slider("speed_min", e.speed[0], 0, 12);
    changed |= slider("speed_max", e.speed[1], 0, 12);
    changed |= slider("gravity_x", e.gravity[0], -20, 20);
    changed |= slider("gravity_y", e.gravity[1], -20, 20);
    changed |= slider("gravity_z", e.gravity[2], -20, 20);
    changed |= slider("drag", e.drag, 0, 5);
    changed |= slider("spin_min", e.spin[0], -12, 12);
    changed |= slider("spin_max", e.spin[1], -12, 12);
    changed |= drag_integer<std::uint64_t>("max_particles", e.max_particles, 1, 100000);
    changed |= drag_integer<std::uint32_t>("burst", e.burst, 0, 1000);
    changed |= ImGui::Checkbox(label("looping").c_str(), &e.looping);
    // Hidden while looping, but the value stays in the effect and returns when looping is switched
    // off.
    if (!e.looping) changed |= slider("duration", e.duration, 0.05f, 10);
    heading("size_over_lifetime");
    changed |= curve_editor(e.size);
    heading("color_over_lifetime");
    changed |= gradient_editor(e.color);
    bool additive = e.blend == fx::BlendMode::Additive;
    if (ImGui::Checkbox(label("additive_blend").c_str(), &additive)) {
        e.blend = additive ? fx::BlendMode::Additive : fx::BlendMode::Alpha;
        changed = true;
    }
    heading("texture");
    // Shows the effect's own texture name, even one that isn't among the two on offer.
    if (ImGui::BeginCombo("###texture", e.texture.c_str())) {
        for (const char* name : {"circle", "grid"}) {
            // Picking the current entry again doesn't count as a change.
            if (ImGui::Selectable(name, e.texture == name) && e.texture != name) {
                e.texture = name;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    heading("sheet");
    ImGui::SameLine();
    ImGui::PushID("sheet");
    for (std::size_t i = 0; i < 2; ++i) {
        if (i == 1) ImGui::SameLine();
        ImGui::SetNextItemWidth(80);
        // Starting at 1 keeps these fields from setting a sheet without columns or rows.
        std::uint32_t min = 1, max = 16;
        std::string format = fmt::format("{} %u", t(i == 0 ? "sheet_columns" : "sheet_rows"));
        changed |= gui::drag_scalar(i == 0 ? "##columns" : "##rows", ImGuiDataType_U32, &e.sheet[i], 0.1f,
                                    &min, &max, format.c_str(), ImGuiSliderFlags_AlwaysClamp);
    }
    ImGui::PopID();
    heading("emitter_shape");
    const std::string_view current = fx::shape_word(e.shape);
    if (ImGui::BeginCombo("###shape", std::string(shape_label(current)).c_str())) {
        for (std::string_view keyword : shape_keywords) {
            std::string item = fmt::format("{}###{}", shape_label(keyword), keyword);
            // Without the second test, picking the current shape again would reset its dimensions
            // to the defaults.
            if (ImGui::Selectable(item.c_str(), keyword == current) && keyword != current) {
                e.shape = default_shape(keyword);
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    // Comes after the combo box, so a newly picked shape shows its own sliders in the same frame.
    changed |= shape_sliders(e.shape);
    // One call carries all edits of the frame, and none is made when nothing changed, so merely
    // showing the panel doesn't mark the document. The copy is moved out here and must not be read
    // afterwards.
    if (changed) editor.document.change([&](ParticleEffect& effect) { effect = std::move(e); });
    return changed;
}

// Room right of the sliders for their labels: the widest label of the current language, so no
// language's labels are cut at the panel's edge.
float label_room() {
    float widest = 0;
    // Lists the keys passed to slider(). A new slider has to be added here, or its label may be
    // cut; the drag fields carry their text inside and need no room.
    for (std::string_view key : {"rate", "rate_distance", "lifetime_min", "lifetime_max", "speed_min", "speed_max",
                                 "gravity_x", "gravity_y", "gravity_z", "drag", "spin_min", "spin_max", "duration",
                                 "radius", "angle", "width", "height", "depth", "length", "follow_delay", "path_speed",
                                 "wind_x", "wind_y", "wind_z"}) {
        const std::string_view text = t(key);
        widest = std::max(widest, ImGui::CalcTextSize(text.data(), text.data() + text.size()).x);
    }
    // At least 110 pixels. With a spacing of 4 and a scrollbar of 14, a widest label of 80 gives
    // 98 and so 110, while one of 150 gives 168.
    return std::max(110.0f, widest + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::GetStyle().ScrollbarSize);
}

// Returns whether the effect's parameters changed in this frame; edits in the preview section
// don't count. `preview` receives the area left for the picture.
bool build_ui(gui::Ui& ui, Editor& editor, gui::Rect& preview) {
    // With the panel closed the preview takes the whole area, and reopen_button offers the way
    // back.
    if (!editor.panel_open) {
        preview = ui.rect();
        return false;
    }
    bool changed = false;
    preview = editor_panels::left(ui, "controls").default_width(280).show([&](gui::Ui& panel) {
        panel.child(
            "scroll", panel.rect(),
            [&](gui::Ui&) {
                // A negative width makes the widgets end that far from the right edge, which
                // leaves the labels their room at any panel width.
                ImGui::PushItemWidth(-label_room());
                file_section(editor);
                // Runs after the file section, so the copy it edits is taken after a click on
                // load. In the reverse order it would still show the former effect for a frame.
                changed = parameter_section(editor);
                ImGui::Separator();
                preview_section(editor);
                ImGui::PopItemWidth();
            },
            {gui::Scroll::Vertical});
    });
    return changed;
}

// The counterpart of the close button: draws a small button 8 pixels in from the top left corner,
// and does nothing while the panel is open.
void reopen_button(gui::Ui& ui, Editor& editor) {
    if (editor.panel_open) return;
    const gui::Rect area = gui::Rect::from_min_size({ui.rect().min.x + 8, ui.rect().min.y + 8}, {40, 32});
    ui.scope("reopen", area, [&](gui::Ui& inner) {
        ImGui::SetCursorScreenPos(area.min);
        if (inner.button("\u2630")) editor.panel_open = true;
    });
}

} // namespace simple_particles_editor::ui
