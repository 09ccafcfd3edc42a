// A headless Shape editor on a small document, with a dialog provider that records what it was
// asked and answers with prepared paths.
#pragma once

#include "shapes/shape_tool/editor.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shape_tool_testing {

struct Dialogs final : shape_editor::dialog_provider::DialogProvider {
    std::optional<std::filesystem::path> open_answer, save_answer;
    std::vector<std::pair<std::filesystem::path, bool>> failures;
    std::optional<std::filesystem::path> pick_open(const std::filesystem::path&) override { return open_answer; }
    std::optional<std::filesystem::path> pick_save(const std::filesystem::path&,
                                                   const std::string& name) override {
        save_name = name;
        return save_answer;
    }
    std::string save_name;
    void report_failure(const std::filesystem::path& path, bool loading) override { failures.emplace_back(path, loading); }
};

// Recording dialogs given to the editor, which owns them.
inline Dialogs& give_dialogs(shape_editor::editor::Editor& editor) {
    auto dialogs = std::make_unique<Dialogs>();
    Dialogs& d = *dialogs;
    editor.dialogs = std::move(dialogs);
    return d;
}

inline shape_editor::editor::Editor make_editor() { return shape_editor::editor::Editor(shape_editor::command::channel().second); }

// The document's shapes for a test's own setup: a pending edit, as any change through the session.
inline game_shapes::Shapes& edit_shapes(shape_editor::editor::Editor& editor) {
    return editor.document.change(
        [](shape_editor::document::ShapesDocument& d) -> game_shapes::Shapes& { return d.shapes; });
}

// Points a (0, 0), b (4, 0), c (4, 3); no paths; the fresh "idle" animation; committed and clean.
inline void fill_points(shape_editor::editor::Editor& editor) {
    auto& points = edit_shapes(editor).points;
    points.insert_or_assign("a", {0, 0});
    points.insert_or_assign("b", {4, 0});
    points.insert_or_assign("c", {4, 3});
    editor.document.commit();
    editor.document.with_document([](auto& d) { d.mark_clean(); });
    editor.refresh_pose();
}

// Undo steps recorded so far.
inline std::size_t steps(const shape_editor::editor::Editor& editor) {
    return editor.document.document().history.current_index();
}

} // namespace shape_tool_testing
