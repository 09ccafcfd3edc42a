#include "sound_tool/panel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include "platform/gui/number_field.h"
#include "platform/gui/toolkit.h"

#include "base/paths.h"
#include "base/unicode.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gui/text.h"
#include "platform/gui/typing.h"

namespace sondrel {

namespace {

std::string clock(double seconds) {
    auto whole = static_cast<long long>(std::max(0.0, seconds));
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

void handle_keys(App& app, gui::Ui& ui) {
    gui::Input& input = ui.input();
    const gui::Modifiers held = input.modifiers();
    const float m = held.shift ? 4.0f : held.ctrl ? 0.2f : 1.0f;
    // The first press of the key this frame, auto-repeats left out, taken from every widget after.
    auto pressed = [&](gui::Key key) {
        for (const gui::Event& event : input.events()) {
            const auto* press = std::get_if<gui::KeyEvent>(&event);
            if (press && press->pressed && !press->repeat && press->logical == key) {
                const gui::KeyEvent taken = *press;
                input.consume(taken);
                return true;
            }
        }
        return false;
    };
    if (pressed(gui::Key::Space)) app.toggle_play_pause();
    if (pressed(gui::Key::ArrowLeft)) app.seek_relative(-5 * m);
    if (pressed(gui::Key::ArrowRight)) app.seek_relative(5 * m);
    if (pressed(gui::Key::ArrowUp)) {
        app.volume = std::clamp(app.volume + 0.05f * m, 0.0f, 1.0f);
        app.apply_volume();
    } else if (pressed(gui::Key::ArrowDown)) {
        app.volume = std::clamp(app.volume - 0.05f * m, 0.0f, 1.0f);
        app.apply_volume();
    }
    if (pressed(gui::Key::OpenBracket)) {
        app.speed = std::max(app.speed / 1.25f, 0.25f);
        app.apply_speed();
    }
    if (pressed(gui::Key::CloseBracket)) {
        app.speed = std::min(app.speed * 1.25f, 4.0f);
        app.apply_speed();
    }
}

void progress_ui(App& app, double position, double total, bool seekable) {
    double total_seconds = std::max(total, 0.001);
    float fraction = static_cast<float>(std::min(1.0, position / total_seconds));
    ImGui::TextUnformatted(clock(position).c_str());
    ImGui::SameLine();
    float width = std::max(ImGui::GetContentRegionAvail().x - 48, 60.0f);
    ImVec2 at = ImGui::GetCursorScreenPos();
    at.y += (ImGui::GetTextLineHeight() - 8) / 2;
    ImGui::SetCursorScreenPos(at);
    ImGui::InvisibleButton("##progress", ImVec2(width, 8));
    auto* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, ImVec2(at.x + width, at.y + 8), ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
    draw->AddRectFilled(at, ImVec2(at.x + fraction * width, at.y + 8), ImGui::GetColorU32(ImGuiCol_SliderGrab), 4);
    if (seekable && ImGui::IsItemActive()) {
        float t = std::clamp((ImGui::GetIO().MousePos.x - at.x) / width, 0.0f, 1.0f);
        app.seek(t * total_seconds);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(clock(total).c_str());
}

// The side of a transport button and the text size of its symbol; a short pane gets smaller
// buttons, so its playlist keeps rows of its own.
struct ButtonLook {
    float side, text;
};
constexpr ButtonLook full_buttons{36, 16}, compact_buttons{24, 13};

// `beside`: the row goes on after the buttons, which then start at the left.
void transport_ui(App& app, bool was_idle, bool compact, bool beside) {
    float avail = ImGui::GetContentRegionAvail().x;
    if (!beside)
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, std::floor((avail - app.transport_width) / 2)));
    float start = ImGui::GetCursorPosX();
    const ButtonLook look = compact ? compact_buttons : full_buttons;
    const float side = look.side;
    ImVec2 size(side, side);
    ImGui::SetWindowFontScale(look.text / ImGui::GetFont()->FontSize);
    bool idle = std::holds_alternative<Idle>(app.now_playing);
    bool many = app.playlist.size() > 1;
    ImGui::BeginDisabled(idle);
    if (ImGui::Button("\u23F9", size)) app.stop();
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!many);
    if (ImGui::Button("\u23EE", size)) app.previous();
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!app.current_path);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, side / 2);
    if (ImGui::Button(was_idle || app.is_paused() ? "\u23F5" : "\u23F8", size)) app.toggle_play_pause();
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!many);
    if (ImGui::Button("\u23ED", size)) app.next();
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (app.shuffle) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_ButtonActive));
    bool toggle = ImGui::Button(gui::display_text("\U0001F500").c_str(), size);
    if (app.shuffle) ImGui::PopStyleColor();
    if (toggle) app.toggle_shuffle();
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SameLine(0, 0);
    float width = ImGui::GetCursorPosX() - start;
    if (beside) ImGui::SameLine();
    else ImGui::NewLine();
    if (std::fabs(width - app.transport_width) > 0.5f) app.transport_width = width;
}

// The width of the volume and speed sliders, shorter in a short pane.
float slider_width(bool compact) { return compact ? 50.0f : 70.0f; }

// The width of the volume and speed row: two icons, two sliders, the bar and the speed text.
float rates_width(bool compact) {
    const ImGuiStyle& style = ImGui::GetStyle();
    return 2 * ImGui::GetFrameHeight() + 2 * slider_width(compact) + ImGui::CalcTextSize("|").x + ImGui::CalcTextSize("4.00\u00D7").x +
           5 * style.ItemSpacing.x;
}

bool rates_fit_beside(const App& app) {
    return ImGui::GetContentRegionAvail().x >= app.transport_width + ImGui::GetStyle().ItemSpacing.x + rates_width(true);
}

void rates_ui(App& app, bool compact) {
    ImGui::TextUnformatted(gui::display_text("\U0001F50A").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(slider_width(compact));
    if (gui::slider_float("##volume", &app.volume, 0, 1, "", ImGuiSliderFlags_NoInput)) app.apply_volume();
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    ImGui::TextUnformatted("\u23E9");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(slider_width(compact));
    bool changed = gui::slider_float("##speed", &app.speed, 0.25f, 4, "",
                                     ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_NoInput);
    // The player takes a dragged speed when the drag ends.
    if (ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive())) app.apply_speed();
    ImGui::SameLine();
    ImGui::Text("%.2f\u00D7", app.speed);
}

// A pane too short for the volume and speed row keeps them behind a button after the transport
// buttons, so the playlist still shows its rows.
void rates_button(App& app) {
    ImGui::SetWindowFontScale(compact_buttons.text / ImGui::GetFont()->FontSize);
    const bool open = ImGui::Button(gui::display_text("\U0001F50A").c_str(),
                                    ImVec2(compact_buttons.side, compact_buttons.side));
    ImGui::SetWindowFontScale(1.0f);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Volume and speed");
    if (open) ImGui::OpenPopup("rates");
    if (ImGui::BeginPopup("rates")) {
        rates_ui(app, false);
        ImGui::EndPopup();
    }
}

void transport_panel(App& app, bool was_idle, bool compact, bool tight) {
    // Wrapped whole, in a space that stays once a line has shown, so the buttons below keep still.
    const float top = ImGui::GetCursorScreenPos().y;
    auto line = [](ImVec4 colour, const std::string& text) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        gui::text_wrapped(text);
        ImGui::PopStyleColor();
    };
    if (app.status) line(ImVec4(1, 0, 0, 1), *app.status);
    for (const auto& w : app.midi_warnings) line(ImVec4(1, 1, 0, 1), w);
    const float used = ImGui::GetCursorScreenPos().y - top;
    app.status_room = std::max(app.status_room, used);
    if (app.status_room > used)
        ImGui::Dummy(ImVec2(0, std::max(0.0f, app.status_room - used - ImGui::GetStyle().ItemSpacing.y)));
    if (const auto* s = std::get_if<Sample>(&app.now_playing)) {
        if (s->total_seconds) progress_ui(app, app.position(), *s->total_seconds, true);
        else ImGui::TextUnformatted(clock(app.position()).c_str());
    } else if (const auto* p = std::get_if<Program>(&app.now_playing)) {
        auto name = app.player.current_song_name();
        auto beat = app.player.current_song_beat();
        auto it = name ? app.song_lengths.find(*name) : app.song_lengths.end();
        if (it != app.song_lengths.end() && beat) {
            double pos = std::max(0.0f, it->second.tempo.seconds_at(*beat));
            double total = std::max(0.0f, it->second.tempo.seconds_at(it->second.beats));
            progress_ui(app, pos, total, !p->has_jumps);
        } else {
            ImGui::TextUnformatted(clock(app.position()).c_str());
        }
    }
    // A short pane takes the volume and speed beside the buttons when they fit there.
    const bool beside = tight || (compact && rates_fit_beside(app));
    transport_ui(app, was_idle, compact, beside);
    if (tight) {
        rates_button(app);
        return;
    }
    if (beside)
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (compact_buttons.side - ImGui::GetFrameHeight()) / 2);
    rates_ui(app, compact);
    if (!compact) ImGui::Dummy(ImVec2(0, 4));
}

void playlist_ui(App& app) {
    if (app.playlist.size() < 2) return;
    std::optional<std::size_t> clicked;
    int* shown = ImGui::GetStateStorage()->GetIntRef(ImGui::GetID("shown"), -1);
    for (std::size_t i = 0; i < app.playlist.size(); ++i) {
        auto name = base::file_name(app.playlist[i]);
        std::string text = name ? base::to_utf8_lossy(*name) : base::display(app.playlist[i]);
        bool selected = app.order_pos < app.order.size() && app.order[app.order_pos] == i;
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(gui::display_text(text).c_str(), selected)) clicked = i;
        // The entry that starts playing is scrolled into view once, so a short list shows it.
        if (selected && std::exchange(*shown, static_cast<int>(i)) != static_cast<int>(i)) ImGui::SetScrollHereY();
        ImGui::PopID();
    }
    if (clicked) app.play_index(*clicked);
}

} // namespace

void sondrel_ui(App& app, gui::Ui& ui) {
    app.step();
    // Files dropped on the window; the dock shows them only to the pane they were dropped on.
    if (auto dropped = ui.input().take_dropped_files(); !dropped.empty()) app.open_paths(dropped);
    bool was_idle = std::holds_alternative<Idle>(app.now_playing);
    // What plays moves on with time alone: the window stays awake for its position.
    if (!was_idle) ui.context().wake_soon();
    if (editor_panels::is_active(ui) && !gui::text_field_typing()) handle_keys(app, ui);

    gui::Rect rest = editor_panels::top(ui, "toolbar").show([&](gui::Ui&) {
        if (ImGui::Button("Open\u2026")) {
            auto files = dialogs::open_files(std::nullopt, {dialogs::Filter{"audio", {"track", "mp3", "wav", "ogg", "flac", "mid", "midi"}}});
            if (!files.empty()) app.open_paths(files);
        }
        ImGui::SameLine();
        if (ImGui::Button("Open folder\u2026")) {
            if (auto folder = dialogs::pick_folder()) app.open_paths({*folder});
        }
        ImGui::SameLine();
        // A long name ends in "…" where the pane ends, whole on hover.
        gui::fitted_line(app.title());
    });
    gui::Rect transport{};
    // Below this height the full transport would leave the playlist no row.
    constexpr float short_pane = 300.0f;
    // Below this one the volume and speed row on its own would leave it none either.
    constexpr float tight_pane = 160.0f;
    const bool compact = ui.rect().height() < short_pane;
    rest = editor_panels::bottom(ui, "transport").within(rest).show([&](gui::Ui& panel) {
        transport = panel.rect();
        const bool tight = ui.rect().height() < tight_pane && !rates_fit_beside(app);
        if (compact) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
        transport_panel(app, was_idle, compact, tight);
        if (compact) ImGui::PopStyleVar();
    });
    ui.child("playlist", rest, [&](gui::Ui&) { playlist_ui(app); });
    if (auto line = app.player.current_subtitle()) {
        ImVec2 text = ImGui::CalcTextSize(line->c_str());
        float x = (transport.min.x + transport.max.x) / 2, y = transport.min.y - 8;
        ImVec2 lo(x - text.x / 2 - 10, y - text.y - 8), hi(x + text.x / 2 + 10, y);
        auto* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(lo, hi, IM_COL32(0, 0, 0, 160), 6);
        draw->AddText(ImVec2(lo.x + 10, lo.y + 4), IM_COL32(255, 255, 255, 255), gui::display_text(*line).c_str());
    }
}

} // namespace sondrel
