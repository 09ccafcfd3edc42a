// The Mirrel tool's frame: shared-text sync, the preview texture, the layer panel and the central
// preview. The layer panel edits a working copy of the layers and commits it once, after drawing.
#include "characters/sprite_layers/main.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <fmt/format.h>

#include "base/paths.h"
#include "panels/confirm/confirm.h"
#include "panels/confirm/session_question.h"
#include "panels/confirm/save.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gui/system.h"
#include "platform/gui/pixel_texture.h"
#include "platform/gui/versioned_image.h"
#include "platform/gui/text_field.h"

namespace mirrel_editor {

// The last composite as a GL texture, nearest-filtered so scaled-up pixel art stays sharp.
struct PreviewTexture {
    unsigned id = 0;
    std::uint32_t width = 0, height = 0;
    std::uint64_t version = 0;
    // Names the pixels uploaded last, so a frame that shows them again unchanged is not drawn.
    std::uint64_t shown = gui::new_paint_version();

    PreviewTexture() = default;
    PreviewTexture(const PreviewTexture&) = delete;
    PreviewTexture& operator=(const PreviewTexture&) = delete;
    ~PreviewTexture() { release(); }
    void release() {
        // Without a current context the texture went with it.
        gui::delete_texture(id);
        width = height = 0;
    }
};

namespace {

constexpr float group_margin = 6.0f;
const dialogs::Filter mirrel_filter{"mirrel", {"mirrel"}};

// Uploads the app's picture when it changed; without a GL context (headless frames) there is
// nothing to upload to.
void refresh_texture(EditorApp& app) {
    if (!app.preview) app.preview = std::make_shared<PreviewTexture>();
    PreviewTexture& t = *app.preview;
    if (t.version == app.picture_version) return;
    t.version = app.picture_version;
    if (!app.picture || !gui::gl_context_current()) {
        t.release();
        return;
    }
    const auto& p = *app.picture;
    gui::upload_pixel_texture(t.id, t.width, t.height, p.width, p.height, p.pixels.data(), "preview");
    t.shown = gui::new_paint_version();
    t.width = p.width;
    t.height = p.height;
}

// A single-line text field of a fixed width; true when the text changed.
bool text_field(const char* id, float width, std::string& text) {
    ImGui::SetNextItemWidth(width);
    return gui::input_text(id, text);
}

// A frame around a group of widgets, `group_margin` inside.
template <class Body> void group_frame(Body&& body) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({start.x + group_margin, start.y + group_margin});
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    const ImVec2 end = ImGui::GetItemRectMax();
    const float right = std::max(end.x, ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x - 1.0f);
    painter->AddRect(start, {right, end.y + group_margin}, ImGui::GetColorU32(ImGuiCol_Border),
                     ImGui::GetStyle().FrameRounding);
    ImGui::SetCursorScreenPos({start.x, end.y + group_margin});
    ImGui::Dummy({0, 0});
}

struct Move {
    std::size_t from = 0, to = 0;
};

// The "⬆", "⬇" and "×" buttons of entry `index` of `count`: a move request within the list, a
// removal request. A later click of the frame replaces an earlier one.
void order_buttons(gui::Ui& ui, std::size_t index, std::size_t count, std::optional<Move>& move,
                   std::optional<std::size_t>& removal) {
    ImGui::SameLine();
    if (ui.small_button("\u2b06") && index > 0) move = Move{index, index - 1};
    ImGui::SameLine();
    if (ui.small_button("\u2b07") && index + 1 < count) move = Move{index, index + 1};
    ImGui::SameLine();
    if (ui.small_button("\u00d7")) removal = index;
}

// The layer list on a working copy; true when the copy changed.
bool layer_panel(gui::Ui& ui, EditorApp& app, std::vector<mirrel::LayerGroup>& working) {
    bool changed = false;
    // No undo brings a removed image back: a removal that drops one is asked about first, and the
    // list stays as it is until the answer.
    if (app.removal) {
        const Removal& r = *app.removal;
        const std::string question =
            r.variant && r.layer < working.size() && *r.variant < working[r.layer].variants.size()
                ? fmt::format("Remove the variant {} of the layer {} and its image?",
                              working[r.layer].variants[*r.variant].name, working[r.layer].name)
                : fmt::format("Remove the layer {} and the images of its variants?",
                              r.layer < working.size() ? working[r.layer].name : std::string());
        if (auto answer = editor_panels::confirm::confirm_removal(ui.context(), question)) {
            if (*answer) {
                apply_removal(working, app.choices, r);
                changed = true;
            }
            app.removal.reset();
        }
    }
    auto remove = [&](Removal r) {
        if (removal_loses_images(working, r)) {
            app.removal = r;
            return;
        }
        apply_removal(working, app.choices, r);
        changed = true;
    };
    ImGui::BeginDisabled(app.removal.has_value());
    std::optional<Move> layer_move;
    std::optional<std::size_t> layer_removal;
    const std::size_t n = working.size();
    for (std::size_t i = 0; i < n; ++i) {
        mirrel::LayerGroup& layer = working[i];
        ImGui::PushID(static_cast<int>(i));
        group_frame([&] {
            if (text_field("##name", 100, layer.name)) changed = true;
            order_buttons(ui, i, n, layer_move, layer_removal);

            ui.label("display name");
            ImGui::SameLine();
            std::string display = layer.display_name.value_or("");
            if (text_field("##display", 120, display)) {
                layer.display_name = display.empty() ? std::nullopt : std::optional(display);
                changed = true;
            }

            std::optional<Move> variant_move;
            std::optional<std::size_t> variant_removal;
            const std::size_t m = layer.variants.size();
            for (std::size_t j = 0; j < m; ++j) {
                mirrel::LayerEntry& variant = layer.variants[j];
                ImGui::PushID(static_cast<int>(j));
                if (i < app.choices.size()) {
                    if (ImGui::RadioButton("##choice", app.choices[i] == j)) {
                        app.choices[i] = j;
                    }
                    ImGui::SameLine();
                }
                if (text_field("##variant", 70, variant.name)) changed = true;
                ImGui::SameLine();
                if (text_field("##image", 110, variant.image)) {
                    changed = true;
                    app.status.reset();
                }
                ImGui::SameLine();
                if (ui.small_button("\u2026")) {
                    if (auto picked = dialogs::open_file_at(dialog_start_path(app.dir, variant.image), {}))
                        changed |= app.pick_image(variant, *picked);
                }
                order_buttons(ui, j, m, variant_move, variant_removal);
                ImGui::PopID();
            }
            if (variant_move) {
                move_variant(layer, variant_move->from, variant_move->to);
                changed = true;
            }
            if (variant_removal) remove(Removal{i, *variant_removal});
            if (ui.button("+ variant")) {
                layer.variants.push_back({"New", ""});
                changed = true;
            }
        });
        ImGui::PopID();
    }
    if (layer_move) {
        move_layer(working, app.choices, layer_move->from, layer_move->to);
        changed = true;
    }
    if (layer_removal) remove(Removal{*layer_removal, std::nullopt});
    if (ui.button("+ layer")) {
        add_layer(working, app.choices);
        changed = true;
    }
    ImGui::EndDisabled();
    return changed;
}

void save_as(EditorApp& app) {
    if (app.hosted) {
        app.save_as_requested = true;
        return;
    }
    if (auto path = dialogs::save_file({.folder = std::nullopt, .file_name = "character.mirrel", .filter = mirrel_filter}))
        (void)app.save(*path);
}

void left_panel(gui::Ui& ui, EditorApp& app) {
    if (ui.button("Open\u2026")) {
        std::optional<std::string> name;
        if (app.document.path()) name = base::file_name(*app.document.path());
        if (auto path = dialogs::open_file_at(dialog_start_path(app.dir, name), {mirrel_filter})) app.open(*path);
    }
    // Beside Open, on a row that is there anyway: the note comes and goes moving no layer row.
    if (app.document.question() == pellock::session::Question::Removed) {
        ImGui::SameLine();
        gui::fitted_line("the file was removed \u2014 save it under a new name to keep these layers");
    }
    if (app.document.question() != pellock::session::Question::Removed && app.conflict()) {
        // The session's one question, answered in the tool's own way.
        using editor_panels::confirm::ConflictChoice;
        if (const auto choice = editor_panels::confirm::session_choice(ui.context(), app.document)) {
            if (*choice == ConflictChoice::Reload)
                app.take_theirs();
            else
                app.overwrite();
        }
    }
    ui.label("Layers");
    std::vector<mirrel::LayerGroup> working = app.document.value().character.layers;
    if (layer_panel(ui, app, working)) app.commit_layers(std::move(working));
    ImGui::Separator();
    if (auto action = editor_panels::save::save_indicator(ui, app.is_modified())) {
        if (*action == editor_panels::save::SaveAction::Save && app.save_path()) {
            const fs::path path = *app.save_path();
            const bool saved = app.save(path);
            if (app.hosted) app.own_save = pellock::OwnSave{path, saved};
        } else {
            save_as(app);
        }
    }
    // Below the layers, beside the save control it tells of: a status that comes and goes there
    // moves nothing the user is working on.
    gui::text_wrapped(app.status.value_or(""));
}

} // namespace

ImGuiID layer_list_id(ImGuiID pane) {
    const ImGuiID panel = ImHashStr("layers", 0, pane);
    return ImHashStr("list", 0, panel);
}

void EditorApp::editor_ui(gui::Ui& ui) {
    sync_shared();
    update_preview();
    refresh_texture(*this);

    const gui::Rect rest = editor_panels::left(ui, "layers").default_width(400).show([&](gui::Ui& panel) {
        panel.child(
            "list", panel.rect(), [&](gui::Ui& list) { left_panel(list, *this); },
            gui::ChildOptions{.scroll = gui::Scroll::Vertical});
    });

    ui.scope("preview", rest, [&](gui::Ui& area) {
        const PreviewTexture& t = *preview;
        if (t.id != 0 && t.width > 0 && t.height > 0) {
            const gui::Rect room = area.rect();
            const float scale = std::min(room.width() / static_cast<float>(t.width),
                                         room.height() / static_cast<float>(t.height));
            const ImVec2 size{static_cast<float>(t.width) * scale, static_cast<float>(t.height) * scale};
            const ImVec2 centre = room.center();
            gui::versioned_image(area, t.id,
                                 gui::Rect{{centre.x - size.x * 0.5f, centre.y - size.y * 0.5f},
                                           {centre.x + size.x * 0.5f, centre.y + size.y * 0.5f}},
                                 t.shown);
        } else {
            const ImVec2 pad = ImGui::GetStyle().WindowPadding;
            ImGui::SetCursorScreenPos({area.rect().min.x + pad.x, area.rect().min.y + pad.y});
            area.label("No visible layers");
        }
    });
}

} // namespace mirrel_editor
