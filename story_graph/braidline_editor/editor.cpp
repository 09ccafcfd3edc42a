#include "story_graph/braidline_editor/editor.h"

#include "platform/gui/toolkit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/paths.h"
#include "base/unicode.h"
#include "panels/confirm/confirm.h"
#include "panels/confirm/session_question.h"
#include "platform/gui/typing.h"
#include "platform/gui/text.h"
#include "platform/gui/renderer.h"
#include "platform/gui/versioned_image.h"
#include "platform/gpu/warm.h"

namespace braidline_editor {

namespace {

using braidline_editor_core::editor::Button;
using braidline_editor_core::editor::Editor;

std::uint32_t saturate(float v) {
    if (!(v >= 1)) return 1; // NaN too
    if (v >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

} // namespace

bool handles(const std::filesystem::path& path) {
    return path.extension() == ".brdx";
}

std::array<std::uint32_t, 2> pixel_size(float width, float height, float pixels_per_point) {
    return {saturate(std::round(width * pixels_per_point)), saturate(std::round(height * pixels_per_point))};
}

void BraidlineEditor::open_with_store(const std::filesystem::path& path,
                                      pellock::store::DocumentStore& store) {
    Editor& editor = app.editor;
    const auto& shown = editor.document.path();
    if (editor.is_modified() && shown &&
        base::paths_equal(base::normalised_absolute(*shown), base::normalised_absolute(path))) {
        editor.reload_now();
        return;
    }
    (void)editor.open_path(path, &store);
}

BraidlineEditor::BraidlineEditor(gpu::Device device_, gpu::Queue queue_, gpu::TextureFormat target_format_)
    : app{Editor::create(std::make_unique<HostDialogs>(), 1280, 720)},
      device(std::move(device_)),
      queue(std::move(queue_)),
      target_format(target_format_) {
    // Ctrl+O over unsaved edits is the host's question, as any open that would drop them.
    app.editor.reload_asks = true;
    app.editor.fit_corner = renderer::help_fit_corner;
    context.clipboard = input::open_system_clipboard();
    if (device.state()) renderer = renderer::create_graph_renderer(device, queue, {1280, 720});
    // A story's first frames meet most of its glyphs at once, and the first one makes the GPU's
    // pipelines for the nodes and lines as well: it rasterises no glyph, and each later frame only
    // a few (the budget is raised after the first flush), so that no frame does all of it.
    if (renderer) renderer->canvas.set_glyph_budget(0);
}

void BraidlineEditor::braidline_editor_ui(gui::Ui& ui) {
    Editor& editor = app.editor;
    const ImGuiIO& io = ImGui::GetIO();
    editor.poll();
    editor.update(io.DeltaTime);

    // An outside change under unsaved edits, or one that does not read, stays in question until
    // the user picks a version or merges the two.
    if (editor.has_conflict()) {
        // The session's one question, in the words and place every tool's question has.
        using editor_panels::confirm::ConflictChoice;
        const std::optional<ConflictChoice> choice =
            editor_panels::confirm::session_choice(ui.context(), editor.document, true, merge_failed.value_or(""));
        if (choice == ConflictChoice::Merge) {
            if (editor.resolve_conflict_by_merge())
                merge_failed.reset();
            else
                merge_failed = std::string(editor_panels::confirm::merge_failed_note());
        } else if (choice) {
            merge_failed.reset();
            if (*choice == ConflictChoice::Reload) editor.resolve_conflict_by_reload();
            else (void)editor.resolve_conflict_by_overwrite();
        }
    } else {
        merge_failed.reset();
    }
    // A story read while the shown one was edited waits for the answer the workspace gives any
    // open over unsaved edits.
    if (const auto waiting = editor.waiting_open(); waiting && !editor.has_conflict()) {
        using editor_panels::confirm::UnsavedChoice;
        const std::string message =
            fmt::format("Save changes before opening {}?", base::to_utf8_lossy(waiting->filename().native()));
        if (const auto choice = editor_panels::confirm::confirm_unsaved(ui.context(), message)) {
            if (*choice == UnsavedChoice::Discard) editor.take_waiting_open();
            else if (*choice == UnsavedChoice::Cancel) editor.drop_waiting_open();
            else if (editor.save_for_waiting_open() == Editor::WaitingSave::NeedsPlace) save_as_requested = true;
        }
    }

    const bool active = editor_panels::is_active(ui);
    const float p = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    const gui::Rect area = ui.rect();
    gui::Response response = ui.interact(area, ui.make_id("braidline viewport"), gui::Sense::ClickAndDrag);
    const auto size = pixel_size(area.width(), area.height(), p);
    if (!renderer) return;
    renderer::GraphRenderer& graph_renderer = *renderer;

    if (size != last_size) {
        last_size = size;
        renderer::center_canvas(graph_renderer, size);
        editor.resize(static_cast<float>(size[0]), static_cast<float>(size[1]));
    }

    const gui::Modifiers held = ui.input().modifiers();
    context.shift = held.shift;
    context.ctrl = held.command() || held.super;
    context.alt = held.alt;

    if ((response.hovered || response.dragged) && ImGui::IsMousePosValid(&io.MousePos)) {
        const renderer::Point q{(io.MousePos.x - area.min.x) * p, (io.MousePos.y - area.min.y) * p};
        editor.set_cursor(q[0], q[1]);
        context.pointer = q;
    }

    for (Button b : {Button::Primary, Button::Secondary}) {
        const int imgui_button = b == Button::Primary ? ImGuiMouseButton_Left : ImGuiMouseButton_Right;
        const auto gui_button = b == Button::Primary ? gui::PointerButton::Primary : gui::PointerButton::Secondary;
        if (response.hovered && ImGui::IsMouseClicked(imgui_button)) app.mouse_input(b, context, graph_renderer);
        if ((response.drag_stopped && response.drag_button == gui_button) || ImGui::IsMouseReleased(imgui_button))
            editor.release(b, context.modifiers());
    }

    // Keys and text go to the story only while this viewport is the active panel, its pane holds
    // the keyboard and no text field of the GUI (the outline's, another tool's) takes the typing.
    editor.typing_here = active && ui.input().has_keyboard() && !gui::text_field_typing();
    if (editor.typing_here)
        app.events(ui.input().events(), context, graph_renderer, response.hovered, area.height());
    else if (response.hovered) {
        std::vector<gui::Event> wheel;
        for (const auto& event : ui.input().events())
            if (std::holds_alternative<gui::ScrollEvent>(event)) wheel.push_back(event);
        app.events(wheel, context, graph_renderer, true, area.height());
    }

    if (!viewport_texture || viewport_texture->size != size) {
        auto texture = device.create_texture({.label = "braidline-editor viewport",
                                              .size = {size[0], size[1], 1},
                                              .format = target_format,
                                              // Copies out serve tests and screenshots of the view.
                                              .usage = gpu::TextureUsage::TextureBinding |
                                                       gpu::TextureUsage::RenderAttachment |
                                                       gpu::TextureUsage::CopySrc});
        ++textures_made;
        if (!texture) {
            viewport_texture.reset();
            return;
        }
        viewport_texture = ViewportTexture{*texture, size};
    }

    // The controller's pass is cheap next to the canvas: a frame that would draw what the texture
    // already shows records nothing and shows the texture again under the same version.
    next_key.version = textures_made;
    next_key.view.begin(size);
    editor.render(next_key.view);
    next_key.view.help(graph_renderer, editor);
    const bool stale = shown.stale(next_key);
    // Drawn while the program's warmers still compile the graph's pipelines, the frame would compile
    // them again itself, for hundreds of milliseconds: the pane says what it opens until they are
    // done, and the warmer's end wakes the frame that draws the graph.
    // Where a busy machine keeps the warmers longer, the frame stops waiting after a while and
    // compiles the graph itself, as without them.
    bool waits = false;
    if (stale && warms_up()) {
        const auto now = std::chrono::steady_clock::now();
        if (!warm_wait_began) warm_wait_began = now;
        waits = now - *warm_wait_began < longest_warm_wait;
    }
    if (waits) {
        ImGui::GetWindowDrawList()->AddRectFilled(area.min, area.max, IM_COL32(64, 64, 64, 255));
    } else if (stale) {
        (void)shown.try_get(next_key, [&]() -> std::optional<std::uint64_t> {
            editor.render(graph_renderer);
            // The panel is drawn last, so under the budget its texts would wait until every glyph of
            // the story is placed, its badges empty meanwhile. It is the tab's own interface, a few
            // dozen glyphs of one size placed once: after the first frame (no version is shown
            // before it) they come at once.
            if (shown_version != 0) graph_renderer.canvas.set_glyph_budget(std::nullopt);
            graph_renderer.draw_help(editor);
            const bool partial = graph_renderer.canvas.glyphs_deferred();
            if (auto commands = graph_renderer.flush_to_output(viewport_texture->texture))
                (void)queue.submit(std::move(*commands));
            graph_renderer.canvas.set_glyph_budget(glyphs_per_frame);
            shown_version = gui::new_paint_version();
            // Glyphs were left for later frames: the texture lacks them.
            if (partial) return std::nullopt;
            return shown_version;
        });
    }
    if (!waits) gui::versioned_image(ui, viewport_texture->texture.gl_name(), area, shown_version);
    std::string notice = editor.open_error();
    // A story being opened is no fault: its note is in plain colours.
    bool fault = true;
    if (const auto opening = editor.opening()) {
        notice = fmt::format("Opening {}\u2026", base::to_utf8_lossy(opening->filename().native()));
        fault = false;
    } else if (notice.empty() && waits) {
        notice = fmt::format("Opening {}\u2026", editor.document.name());
        fault = false;
    } else if (notice.empty() && editor.question() == Editor::Question::Removed)
        notice = fmt::format("{} was removed \u2014 save it under a new name to keep this story",
                             editor.document.name());
    // A story that does not read says what its names may hold, which is what its open most often
    // fails on.
    if (fault && notice.find("Invalid character") != std::string::npos)
        notice += " \u2014 a name holds only letters, digits, spaces, \u201c-\u201d and \u201c_\u201d";
    if (const std::string_view refused = editor.refused_note(); !refused.empty()) {
        // At the foot of the view, clear of the help panel and the nodes' names at the top.
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const float wrap = std::max(area.width() - 16.0f, 40.0f);
        const ImVec2 extent = gui::wrapped_text_size(refused, wrap);
        const ImVec2 at{area.min.x + 8, area.max.y - 8 - extent.y};
        draw->AddRectFilled({at.x - 4, at.y - 2}, {at.x + extent.x + 4, at.y + extent.y + 2}, IM_COL32(60, 16, 16, 255));
        gui::paint_text_wrapped(*draw, at, IM_COL32(255, 150, 140, 255), refused, wrap);
    }
    if (!notice.empty()) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 at{area.min.x + 8, area.min.y + 8};
        const float wrap = std::max(area.width() - 16.0f, 40.0f);
        const ImVec2 extent = gui::wrapped_text_size(notice, wrap);
        draw->AddRectFilled({at.x - 4, at.y - 2}, {at.x + extent.x + 4, at.y + extent.y + 2},
                            fault ? IM_COL32(60, 16, 16, 255) : IM_COL32(36, 36, 40, 255));
        gui::paint_text_wrapped(*draw, at, fault ? IM_COL32(255, 150, 140, 255) : IM_COL32(220, 220, 220, 255),
                                notice, wrap);
        if (waits) {
            // A bar that moves every frame: the pane does not look settled before the graph shows.
            const float span = std::max(extent.x, 40.0f), bar = span / 4;
            const float phase = static_cast<float>(std::fmod(ImGui::GetTime() * 0.8, 1.0));
            const float y = at.y + extent.y + 6, x = at.x + (span - bar) * phase;
            draw->AddRectFilled({at.x, y}, {at.x + span, y + 3}, IM_COL32(36, 36, 40, 255));
            draw->AddRectFilled({x, y}, {x + bar, y + 3}, IM_COL32(220, 220, 220, 255));
            ui.context().wake_soon();
        }
    }
}

bool BraidlineEditor::warms_up() const {
    return gpu::warming(device, renderer::graph_warm) || gpu::warming(device, gui::image_draw_warm);
}

} // namespace braidline_editor
