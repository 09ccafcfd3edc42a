#include "project_tools/tollard/panel.h"

#include "base/paths.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gui/context.h"
#include "platform/gui/text.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

#include <algorithm>
#include <fmt/format.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tollard::panel {

bool has_manifest(const fs::path& folder) {
    struct stat st;
    return ::stat((folder / "Cargo.toml").c_str(), &st) == 0;
}

// Check boxes that continue on the next line when the row is full.
void wrapping_checkboxes(gui::Ui& ui, std::map<std::string, bool>& features) {
    const float right = ImGui::GetContentRegionMax().x + ImGui::GetWindowPos().x;
    bool first = true;
    for (auto& [name, on] : features) {
        const float width = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ui.text_size(name).x;
        if (!first) {
            ImGui::SameLine();
            if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
        }
        first = false;
        ui.checkbox(name + "##feature", on);
    }
}

void output_view(gui::Ui& ui, const app::OutputText& output, const gui::Rect& area) {
    ui.child("output", area,
             [&](gui::Ui& inner) {
                 ImGui::PushFont(inner.context().font(gui::FontRole::Monospace));
                 // Measured before this frame's lines, so new output keeps a view at the bottom there.
                 const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
                 ImGuiListClipper clipper;
                 clipper.Begin(static_cast<int>(output.line_count()), ImGui::GetTextLineHeight());
                 while (clipper.Step()) {
                     for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                         // What cargo and the game print is content: its pictographs show as emoji.
                         const std::string line =
                             gui::display_text(gui::as_content(output.line(static_cast<std::size_t>(i))));
                         ImGui::TextUnformatted(line.data(), line.data() + line.size());
                     }
                 }
                 clipper.End();
                 // Clamped to the new content's end when ImGui applies it next frame.
                 if (at_bottom) ImGui::SetScrollY(ImGui::GetCursorPosY());
                 ImGui::PopFont();
             },
             {.scroll = gui::Scroll::Vertical});
}

namespace {

using app::RustGui;

// The bar above: open or make a project folder, the folder shown, and the Release profile at the
// right end.
void top_bar(gui::Ui& bar, RustGui& app) {
    if (bar.button("Open Folder")) {
        if (auto f = dialogs::pick_folder(app.project_dir)) app.open_project(*f);
    }
    ImGui::SameLine();
    if (bar.button("New Project")) {
        if (auto f = dialogs::pick_folder(app.project_dir)) app.create_project(*f);
    }
    if (app.project_dir) {
        ImGui::SameLine();
        bar.label(base::display(*app.project_dir));
    }
    ImGui::SameLine();
    const float box =
        ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + bar.text_size("Release").x;
    const float right = bar.rect().max.x - box;
    if (ImGui::GetCursorScreenPos().x < right)
        ImGui::SetCursorScreenPos({right, ImGui::GetCursorScreenPos().y});
    bar.checkbox("Release", app.release);
}

// What a run builds: the features (with All, None and Default) and the target.
void choices(gui::Ui& c, RustGui& app) {
    if (!app.features.empty()) {
        if (c.small_button("All")) app.set_all_features(true);
        ImGui::SameLine();
        if (c.small_button("None")) app.set_all_features(false);
        ImGui::SameLine();
        if (c.small_button("Default")) app.set_default_features();
        wrapping_checkboxes(c, app.features);
    }
    if (!app.bins.empty() || !app.examples.empty()) {
        if (ImGui::BeginCombo("##target", app.target.label().c_str())) {
            auto entry = [&](app::SelectedTarget t) {
                if (ImGui::Selectable(t.label().c_str(), t == app.target)) app.target = std::move(t);
            };
            entry(app::SelectedTarget{});
            for (const auto& b : app.bins)
                entry(app::SelectedTarget::bin(b));
            for (const auto& e : app.examples)
                entry(app::SelectedTarget::example(e));
            ImGui::EndCombo();
        }
    }
}

// Run (Stop while one runs), the other cargo commands, and how the last run ended.
void commands(gui::Ui& c, RustGui& app, const app::Repaint& ctx) {
    ImGui::PushFont(c.context().font(gui::FontRole::Heading));
    const std::string run_label = gui::display_text(app.running ? "\u23F9 Stop" : "\u25B6 Run");
    const ImVec2 run_size{std::max(120.0f, ImGui::CalcTextSize(run_label.c_str()).x + 16.0f), 40.0f};
    const bool run_clicked = ImGui::Button(run_label.c_str(), run_size);
    ImGui::PopFont();
    if (run_clicked) {
        if (app.running) {
            app.stop();
        } else {
            app.start_command(ctx, "run", {});
        }
    }
    ImGui::BeginDisabled(app.running);
    for (auto [label, command] :
         {std::pair{"Build", "build"}, {"Check", "check"}, {"Test", "test"}, {"Clippy", "clippy"}}) {
        ImGui::SameLine();
        if (ImGui::Button(label, {0, 40.0f})) app.start_command(ctx, command, {});
    }
    ImGui::EndDisabled();
    if (!app.running && app.last_status) {
        ImGui::SameLine();
        const bool ok = app.last_status->success();
        const std::string text = ok ? "\u2714 Success" : "\u2716 " + app.last_status->text();
        ImGui::PushFont(c.context().font(gui::FontRole::Heading));
        ImGui::SetWindowFontScale(16.0f / 18.0f);
        ImGui::AlignTextToFramePadding();
        c.label_colored(ok ? IM_COL32(80, 220, 80, 255) : IM_COL32(255, 80, 80, 255), text);
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopFont();
    }
}

// The output's heading line, with Copy and Clear ending at `right_end` (in screen points).
void output_heading(gui::Ui& c, app::OutputText& output, float right_end) {
    c.label("Output:");
    ImGui::SameLine();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float buttons = c.text_size("Copy").x + c.text_size("Clear").x + 4 * style.FramePadding.x + 8;
    const float right = right_end - buttons;
    if (ImGui::GetCursorScreenPos().x < right)
        ImGui::SetCursorScreenPos({right, ImGui::GetCursorScreenPos().y});
    if (c.button("Copy")) ImGui::SetClipboardText(output.text().c_str());
    ImGui::SameLine();
    if (c.button("Clear")) output.clear();
}

} // namespace

} // namespace tollard::panel

namespace tollard::app {

void RustGui::tollard_ui(gui::Ui& ui) {
    poll_output();
    // Output lines wake the window as they come; a run's end is looked for a few times a second (the
    // exit waits up to a second for streams that something the run started keeps open).
    const Repaint ctx = [&ui](std::chrono::milliseconds after) { ui.context().wake_after(after.count() / 1000.0); };
    if (child) ctx(std::chrono::milliseconds(250));

    gui::Rect rest =
        editor_panels::top(ui, "top_bar").show([&](gui::Ui& bar) { panel::top_bar(bar, *this); });

    ui.scope("central", rest, [&](gui::Ui& c) {
        if (!project_dir || !panel::has_manifest(*project_dir)) {
            ImGui::PushFont(c.context().font(gui::FontRole::Heading));
            const std::string_view heading = "Open a folder with a Cargo.toml to begin";
            const ImVec2 size = c.text_size(heading);
            ImGui::SetCursorScreenPos({rest.center().x - size.x * 0.5f, rest.center().y - size.y * 0.5f});
            c.label(heading);
            ImGui::PopFont();
            return;
        }
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
        ImGui::SetCursorScreenPos({rest.min.x + 8, rest.min.y + 6});
        ImGui::BeginGroup();
        panel::choices(c, *this);
        panel::commands(c, *this, ctx);
        panel::output_heading(c, output, rest.max.x - 8);
        ImGui::EndGroup();
        ImGui::PopStyleVar();

        const float top = ImGui::GetItemRectMax().y + 6;
        panel::output_view(c, output, gui::Rect{{rest.min.x + 8, top}, {rest.max.x - 8, std::max(rest.max.y - 6, top + 1)}});
    });
    poll_output();
}

} // namespace tollard::app
