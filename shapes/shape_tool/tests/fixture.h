// A headless Shape editor on a small document, with a dialog provider that records what it was
// asked and answers with prepared paths.
#pragma once

#include "shapes/shape_tool/editor.h"

#include <filesystem>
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

inline shape_editor::editor::Editor make_editor() { return shape_editor::editor::Editor(shape_editor::command::channel().second); }

// Points a (0, 0), b (4, 0), c (4, 3); no paths; the fresh "idle" animation; committed and clean.
inline void fill_points(shape_editor::editor::Editor& editor) {
    auto& points = editor.document.value.shapes.points;
    points.insert_or_assign("a", {0, 0});
    points.insert_or_assign("b", {4, 0});
    points.insert_or_assign("c", {4, 3});
    editor.document.pending_edit = true;
    editor.document.commit();
    editor.document.mark_clean();
    editor.refresh_pose();
}

// Undo steps recorded so far.
inline std::size_t steps(const shape_editor::editor::Editor& editor) { return editor.document.history.current_index(); }

} // namespace shape_tool_testing
