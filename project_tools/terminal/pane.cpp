#include "project_tools/terminal/terminal.h"

#include "base/unicode.h"
#include "panels/panel.h"
#include "platform/tiles/ui.h"
#include "platform/gui/context.h"
#include "platform/gui/text.h"
#include "platform/gui/ui.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

#include <cmath>

namespace quorlin::terminal {

namespace {

ImU32 im(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

bool only_white_space(std::string_view text) { return base::trim(text).empty(); }

} // namespace

void Run::paint(float x, float y, float cell_width, float cell_height, ImDrawList& painter, ImFont* font) const {
    if (text.empty()) return;
    const ImVec2 min{x + static_cast<float>(col) * cell_width, y + static_cast<float>(row) * cell_height};
    const ImVec2 max{min.x + static_cast<float>(chars) * cell_width, min.y + cell_height};
    if (has_background) painter.AddRectFilled(min, max, im(bg));
    if (only_white_space(text)) return;
    // The blanks at either end are cells of their own: what is written starts at its first cell,
    // also a right-to-left line, which shaped with them would be ordered against the run's end.
    const std::size_t first = text.find_first_not_of(' ');
    const std::string_view written = std::string_view(text).substr(first, text.find_last_not_of(' ') + 1 - first);
    // Characters beyond the atlas's own fonts get their glyphs by the next frame, those above
    // U+FFFF are drawn at their Private Use Area slots, and what the shell prints is content: its
    // pictographs show as the emoji they are.
    const std::string shown = gui::display_text(gui::as_content(written));
    painter.AddText(font, font->FontSize, {min.x + static_cast<float>(first) * cell_width, min.y}, im(fg),
                    shown.data(), shown.data() + shown.size());
    if (underline) painter.AddLine({min.x, max.y - 1.0f}, {max.x, max.y - 1.0f}, im(fg), 1.0f);
    if (strikeout) {
        const float mid = min.y + cell_height * 0.5f;
        painter.AddLine({min.x, mid}, {max.x, mid}, im(fg), 1.0f);
    }
}

void TerminalPane::ui(gui::Ui& ui) {
    if (terminal && terminal->shared()->exited) {
        const bool quick = std::chrono::steady_clock::now() - terminal->started() < quick_exit;
        terminal.reset();
        // A shell that cannot stay up (a broken $SHELL, an exit in a start-up file) would otherwise
        // be forked again on every frame.
        if (quick) start_failed = true;
    }
    if (!terminal) {
        if (!start_failed) start();
        if (start_failed) {
            ImGui::SetCursorScreenPos(ui.rect().min);
            if (ui.button("Start a shell")) start_failed = false;
            return;
        }
    }
    terminal->ui(ui);
}

// While it has the keyboard the terminal holds the GUI's active id, as text fields do, so widgets
// drawn before it that take keys when nothing is active (a tree's Return) leave them to the shell.
// Other widgets stay hoverable, and a press on one takes the id over.
void Terminal::hold_keyboard(gui::Ui& ui) {
    ImGuiContext& g = *GImGui;
    const ImGuiID id = ui.make_id("terminal-keyboard");
    if (!focused_) {
        if (g.ActiveId == id) ImGui::ClearActiveID();
        return;
    }
    if (g.ActiveId != 0 && g.ActiveId != id) return; // a press of this frame is still held
    if (g.ActiveId != id) ImGui::SetActiveID(id, ImGui::GetCurrentWindow());
    ImGui::KeepAliveID(id);
    g.ActiveIdAllowOverlap = true;
}

void Terminal::ui(gui::Ui& ui) {
    ImFont* font = ui.context().font(gui::FontRole::Monospace);
    const float cell_w = font->CalcTextSizeA(font->FontSize, 1e9f, 0.0f, "M").x;
    const float cell_h = font->FontSize;
    const gui::Rect area = ui.rect();
    // Claims the pane as the active one on a press, so other panes' shortcuts leave its keys alone.
    const bool active = editor_panels::is_active(ui);
    const gui::Response response = ui.interact(area, ui.make_id("terminal"), gui::Sense::Click);
    gui::Input& input = ui.input();

    // Focus: a primary click inside takes it, a primary press elsewhere gives it up, except on a
    // dock split: resizing the panes moves no keys.
    const bool on_split = tiles::split_pressed(ui);
    for (const gui::Event& e : input.events()) {
        if (const auto* b = std::get_if<gui::PointerButtonEvent>(&e); b && b->pressed && b->button == gui::PointerButton::Primary) {
            const bool inside = area.contains({b->x, b->y}) && ui.is_pointer_over(area);
            if (inside || !on_split) focused_ = inside;
        }
    }
    if (response.clicked) focused_ = true;
    if (!active) focused_ = false;
    hold_keyboard(ui);

    if (cell_w > 0 && cell_h > 0) {
        const auto cols = area.width() > 0 ? static_cast<std::size_t>(area.width() / cell_w) : 0;
        const auto rows = area.height() > 0 ? static_cast<std::size_t>(area.height() / cell_h) : 0;
        set_grid(cols, rows);
    }

    std::string replies;
    {
        std::lock_guard lock(shared_->mutex);
        replies.swap(shared_->pending);
    }
    if (!replies.empty()) send(std::move(replies));

    if (focused_) {
        term_->lock.lock();
        const pty::Modes modes = term_->model.modes();
        term_->lock.unlock();
        const std::vector<gui::Event> events(input.events().begin(), input.events().end());
        Collected collected = collect_input(events, modes, [] {
            const char* t = ImGui::GetClipboardText();
            return std::string(t ? t : "");
        });
        // Tab, the arrows and Escape stay in the terminal instead of moving the GUI's focus.
        for (const gui::Event& e : events) {
            const auto* k = std::get_if<gui::KeyEvent>(&e);
            if (!k || !k->pressed) continue;
            using gui::Key;
            if (k->logical == Key::Tab || k->logical == Key::Escape || k->logical == Key::ArrowUp ||
                k->logical == Key::ArrowDown || k->logical == Key::ArrowLeft || k->logical == Key::ArrowRight) {
                input.consume(*k);
            }
        }
        if (collected.release_focus) {
            focused_ = false;
        } else if (!collected.bytes.empty()) {
            term_->lock.lock();
            term_->model.scroll_to_bottom();
            term_->lock.unlock();
            send(std::move(collected.bytes));
        }
    }

    if (ui.is_pointer_over(area)) {
        float s = 0;
        for (const gui::Event& e : input.events()) {
            if (const auto* w = std::get_if<gui::ScrollEvent>(&e)) s += w->dy * gui::points_per_wheel_step;
        }
        const float lines = s / cell_h * 3.0f;
        const int n = std::isnan(lines) ? 0 : static_cast<int>(std::clamp(std::trunc(lines), -1000.0f, 1000.0f));
        if (n != 0) {
            term_->lock.lock();
            term_->model.scroll(n);
            term_->lock.unlock();
        }
    }

    ImDrawList& painter = *ui.painter();
    painter.AddRectFilled(area.min, area.max, im(palette(257)));
    // The reader waits while the lock is held, so only the rows are copied under it; the cells
    // are built from the copy afterwards.
    term_->lock.lock();
    const std::size_t d = term_->model.display_offset();
    term_->model.snapshot(snapshot_);
    const bool show_cursor = term_->model.show_cursor();
    const auto [cursor_line, cursor_col] = term_->model.cursor();
    term_->lock.unlock();
    std::vector<pty::Cell> cells;
    cells.reserve(cols_ * rows_);
    pty::Model::cells_of(snapshot_, [&](const pty::Cell& c) { cells.push_back(c); });
    for (const Run& run : merge_runs(cells, d)) run.paint(area.min.x, area.min.y, cell_w, cell_h, painter, font);
    if (focused_ && show_cursor) {
        const ImVec2 min{area.min.x + static_cast<float>(cursor_col) * cell_w,
                         area.min.y + static_cast<float>(cursor_line + static_cast<int>(std::min<std::size_t>(d, 0x7fffffff))) * cell_h};
        painter.AddRectFilled(min, {min.x + cell_w, min.y + cell_h}, im(palette(258)));
    }
}

} // namespace quorlin::terminal
