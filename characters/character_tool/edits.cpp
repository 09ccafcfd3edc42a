// The viewport's edits and saving: one frame's requests applied in a fixed order, the exchange
// with the shared recipe document, the two saves and the modified test.
#include "characters/character_tool/viewport.h"

#include <algorithm>
#include <utility>
#include <fmt/format.h>

#include "base/paths.h"
#include "characters/character_tool/slots.h"
#include "documents/shared_disk.h"

namespace character_editor::editor {

namespace fs = std::filesystem;

void Viewport::apply_outcome(controls::PanelOutcome outcome) {
    using controls::ConflictChoice;
    using controls::Refresh;
    if (outcome.conflict == ConflictChoice::TakeTheirs) {
        if (recipe && (disk_conflict ? pellock::shared::reload_from_disk(*recipe) : recipe->take_handle_version())) {
            changed_elsewhere = false;
            disk_conflict = false;
            rebuild_from_document();
            if (!status) status = "Took the other panel's version";
        }
    } else if (outcome.conflict == ConflictChoice::KeepMine) {
        sync_document();
        changed_elsewhere = false;
        disk_conflict = false;
        if (recipe) recipe->overwrite_handle();
    }

    if (outcome.module && recipe) {
        sync_document();
        const bool add = outcome.module->kind == controls::ModuleChange::Kind::Add;
        if (add) recipe->doc.value.add_module(outcome.module->path);
        else recipe->doc.value.remove_module(outcome.module->path);
        recipe->publish_changes();
        rebuild_from_document();
        structure_changed = true;
        status = fmt::format("{} module {}", add ? "Added" : "Removed", outcome.module->path);
    }

    if (outcome.face_set) {
        face = *outcome.face_set;
        load_face();
        if (recipe) {
            recipe->doc.value.set_face(face);
            recipe->publish_changes();
        }
        structure_changed = true;
        status = fmt::format("Face set {}", face);
    }

    switch (outcome.refresh) {
    case Refresh::None: break;
    case Refresh::Weights:
    case Refresh::Pose: reevaluate(); break;
    case Refresh::Subdivision: apply_subdivision(); break;
    case Refresh::Randomize:
        randomizer.scatter(weights, locks);
        reevaluate();
        history.commit(snapshot());
        status = "Randomized";
        break;
    }

    for (const auto& name : outcome.recolored) {
        recolored.insert(name);
        if (std::ranges::find(colors, name, &std::pair<std::string, recipe::Rgb8>::first) == colors.end()) continue;
        for (std::size_t i = 0; i < slots.names.size() && i < slots.meshes.size(); ++i)
            if (slots.names[i] == name) slots.meshes[i].second.color = slots::slot_tint(loaded, colors, name);
    }

    if (outcome.commit_requested) history.commit(snapshot());
    if (outcome.save_requested) save();
    if (outcome.library_character) reload(library_file(*outcome.library_character));
}

fs::path Viewport::library_file(std::string_view stem) {
    return asset_folder("library") / fs::path(stem).replace_extension("mesh");
}

void Viewport::sync_document() {
    recipe::SlotColors changed;
    for (const auto& entry : colors)
        if (recolored.contains(entry.first)) changed.push_back(entry);
    const auto copy = weights;
    if (!recipe) return;
    recipe->doc.value.set_weights(copy);
    recipe->doc.value.set_material_colors(changed);
    recipe->publish_changes();
}

std::uint8_t Viewport::sync_handle() {
    const bool dirty = history.cursor != saved_at || !recolored.empty();
    if (!recipe) return 0;
    if (dirty) {
        recipe->doc.pending_edit = true;
    } else {
        recipe->doc.pending_edit = structure_changed;
        if (!structure_changed) recipe->doc.history.mark_saved();
    }
    const bool clean = !dirty && !structure_changed;
    // A card's new recipe is staged first, so the staged file's check below takes it or asks.
    if (card && recipe->doc.path && base::paths_equal(*recipe->doc.path, staged_card_path())) (void)card->poll();
    // The file on disk first: taken when clean, else the same question as another pane's change.
    if (const auto disk = pellock::shared::poll_disk(*recipe)) {
        if (*disk == pellock::DiskChange::Reloaded) {
            changed_elsewhere = false;
            rebuild_from_document();
            if (!status) status = "Updated from disk";
            return 1;
        }
        changed_elsewhere = true;
        disk_conflict = true;
        return 2;
    }
    if (!recipe->handle || recipe->handle->version() == recipe->seen_version) return 0;
    if (clean && recipe->take_handle_version()) {
        changed_elsewhere = false;
        rebuild_from_document();
        if (!status) status = "Updated from another tool";
        return 1;
    }
    changed_elsewhere = true;
    return 2;
}

void Viewport::mark_saved() {
    saved_at = history.cursor;
    recolored.clear();
    structure_changed = false;
}

bool Viewport::refuses_save() {
    if (!disk_conflict) return false;
    status = "Save failed: the file changed on disk \u2014 take their version or keep mine first";
    return true;
}

void Viewport::save() {
    if (refuses_save()) return;
    sync_document();
    if (!recipe) return;
    auto saved = recipe->doc.save();
    recipe->publish_changes();
    if (!saved) {
        status = fmt::format("Save failed: {}", saved.error().text());
        return;
    }
    status = recipe->doc.path ? fmt::format("Saved {}", base::display(*recipe->doc.path)) : std::string("Saved");
    mark_saved();
}

bool Viewport::save_with_store(const fs::path& path, pellock::store::DocumentStore& store) {
    if (refuses_save()) return false;
    sync_document();
    if (!recipe) return false;
    auto handle = store.write(path, recipe->doc.value.store());
    if (auto saved = handle.save(); !saved) {
        status = fmt::format("Save failed: {}", saved.error().message());
        return false;
    }
    recipe->attach(handle);
    recipe->doc.mark_clean();
    status = fmt::format("Saved {}", base::display(path));
    mark_saved();
    return true;
}

bool Viewport::is_modified() const { return history.cursor != saved_at || !recolored.empty() || structure_changed; }

controls::ControlsView Viewport::controls_view() {
    no_expressions_.clear();
    return controls::ControlsView{tab,
                                  weights,
                                  locks,
                                  subdivision,
                                  clips,
                                  pose,
                                  render_mode,
                                  face_layer ? face_layer->expressions : no_expressions_,
                                  library,
                                  colors,
                                  modules,
                                  face_sets,
                                  face,
                                  status,
                                  changed_elsewhere,
                                  !disk_conflict ? controls::conflict_message
                                  : card         ? controls::card_conflict_message
                                                 : controls::file_conflict_message};
}

std::optional<fs::path> Viewport::controls_ui(controls::Controls& ui) {
    auto outcome = controls::controls_content(ui, controls_view());
    auto chosen = std::exchange(outcome.library_character, std::nullopt);
    apply_outcome(std::move(outcome));
    if (!chosen) return std::nullopt;
    return library_file(*chosen);
}

} // namespace character_editor::editor
