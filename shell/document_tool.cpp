#include "shell/document_tool.h"

#include "base/paths.h"
#include "base/unicode.h"
#include "platform/gui/text_field.h"

#include <algorithm>
#include <fmt/format.h>

namespace quorlin::tool {

namespace fs = std::filesystem;

std::vector<Unsaved> shown_unsaved(const DocumentTool& tool) {
    if (!tool.is_modified()) return {};
    auto path = tool.save_path();
    // A removed file's document keeps its name, though it has no place to save.
    auto named = path ? path : tool.save_as_start();
    std::string name = "Untitled";
    if (named) {
        if (auto n = base::file_name(*named)) name = base::to_utf8_lossy(*n);
    }
    return {Unsaved{std::move(name), std::move(path)}};
}

SavedFiles DocumentTool::save_unsaved(pellock::store::DocumentStore& store) {
    auto path = save_path();
    if (!is_modified() || !path) return {};
    const bool saved = save_document(*path, store);
    return {{*path, saved}};
}

std::optional<files::Open> DocumentTool::panel_ui(std::size_t panel, gui::Ui& ui) {
    // Whatever is typed into a field belongs to the document it was typed over.
    const gui::DocumentFields fields(shown().serial);
    draw(panel, ui);
    return take_open_request();
}

bool DocumentTool::save_document(const fs::path& path, pellock::store::DocumentStore& store) {
    const bool saved = save(path, store);
    report({path, saved});
    return saved;
}

SavedFiles DocumentTool::save_all_unsaved(pellock::store::DocumentStore& store) {
    SavedFiles tried = save_unsaved(store);
    for (const auto& [path, saved] : tried) report({path, saved});
    return tried;
}

void DocumentTool::report(SaveReport saved) {
    said_.push_back(base::normalised_absolute(saved.path));
    reports_.push_back(std::move(saved));
}

void DocumentTool::note_written(const std::vector<fs::path>& paths, bool /*dropped*/) {
    // A save the tool made by itself is its own report, not one read from the record again.
    if (auto own = take_own_save()) report(std::move(*own));
    const std::vector<fs::path> said = std::exchange(said_, {});
    const auto is = [](const std::optional<fs::path>& file, const fs::path& path) {
        return file && base::paths_equal(base::normalised_absolute(*file), path);
    };
    for (const fs::path& path : paths) {
        if (std::ranges::any_of(said, [&](const fs::path& p) { return base::paths_equal(p, path); })) continue;
        // Written by whatever wrote it (a question's Overwrite, a button of the tool): a save of
        // the document it shows.
        if (is(save_path(), path) || is(shown_file(), path)) reports_.push_back({path, true});
    }
}

std::vector<SaveReport> DocumentTool::take_save_reports() {
    if (auto own = take_own_save()) report(std::move(*own));
    return std::exchange(reports_, {});
}

void DocumentTool::look_at_file(bool at_once, bool drawn) {
    const ShownDocument shown_now = shown();
    std::optional<fs::path> now = shown_now.file;
    if (shown_now.removed && drawn) {
        // A session that is polled (its pane drawn) knows whether its file is gone.
        removed_.reset();
        shown_ = std::move(now);
        shown_on_disk_ = !*shown_now.removed;
        return;
    }
    // A document whose file went may drop its save path and keep the file only as where Save As
    // starts: that is still the file it showed.
    if (!now && shown_)
        if (auto start = save_as_start(); start && base::paths_equal(*start, *shown_)) now = std::move(start);
    if (!now) {
        shown_.reset();
        removed_.reset();
        shown_on_disk_ = false;
        return;
    }
    const auto clock = std::chrono::steady_clock::now();
    const bool same = shown_ && base::paths_equal(*now, *shown_);
    if (same && !at_once && clock - looked_ < std::chrono::milliseconds(250)) return;
    looked_ = clock;
    if (!same) {
        shown_ = std::move(now);
        removed_.reset();
        shown_on_disk_ = false;
    }
    std::error_code ec;
    // Only a file seen on disk can be removed: one named but not written yet (a new document's
    // chosen name) is not.
    if (fs::symlink_status(*shown_, ec).type() != fs::file_type::not_found) {
        shown_on_disk_ = true;
        removed_.reset();
    } else if (shown_on_disk_) {
        removed_ = shown_;
    }
}

std::optional<fs::path> DocumentTool::removed_file() const {
    const ShownDocument now = shown();
    if (now.removed && *now.removed) return now.file;
    return removed_;
}

std::string DocumentTool::shown_name(std::string_view kind) const {
    const ShownDocument now = shown();
    const std::optional<fs::path> removed = now.removed && *now.removed ? now.file : removed_;
    if (removed) {
        const auto file = base::file_name(*removed);
        return fmt::format("{} (removed)", file ? base::to_utf8_lossy(*file) : base::display(*removed));
    }
    if (now.file)
        if (auto file = base::file_name(*now.file)) return base::to_utf8_lossy(*file);
    return std::string(kind);
}

} // namespace quorlin::tool
