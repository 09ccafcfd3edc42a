// The viewport's edits and saving: one frame's requests applied in a fixed order, the exchange
// with the shared recipe document, the two saves and the modified test.
#include "characters/character_tool/viewport.h"

#include <algorithm>
#include <utility>
#include <fmt/format.h>

#include "base/paths.h"
#include "characters/character_tool/slots.h"

namespace character_editor::editor {

namespace fs = std::filesystem;

// Applies one frame's requests in a fixed order. The conflict answer comes first because it
// decides which version of the document the module and face edits below then change. Dials are
// committed before a save, and a library choice comes last, after the requests aimed at the
// current character.
void Viewport::apply_outcome(controls::PanelOutcome outcome) {
    using controls::ConflictChoice;
    using controls::Refresh;
    // The question is tested again here, so an answer without an open Conflict or Unreadable
    // question does nothing.
    if (outcome.conflict == ConflictChoice::TakeTheirs && recipe && changed_elsewhere()) {
        if (recipe->take_outside()) {
            rebuild_from_document();
            if (!status) status = "Took the other panel's version";
        } else if (recipe->refusal()) {
            status = fmt::format("The file does not read: {}", *recipe->refusal());
        }
    } else if (outcome.conflict == ConflictChoice::KeepMine && recipe && changed_elsewhere()) {
        // Weights and recoloured slots may so far live only in the viewport; they go into the
        // document first so that the version kept includes them.
        sync_document();
        recipe->keep_mine();
    }

    if (outcome.module && recipe) {
        // The rebuild below works from the document, so held weights and colours must be written
        // into it before the module list changes.
        sync_document();
        const bool add = outcome.module->kind == controls::ModuleChange::Kind::Add;
        recipe->change([&](recipe::Recipe& value) {
            if (add)
                value.add_module(outcome.module->path);
            else
                value.remove_module(outcome.module->path);
        });
        rebuild_from_document();
        status = fmt::format("{} module {}", add ? "Added" : "Removed", outcome.module->path);
    }

    if (outcome.face_set) {
        face = *outcome.face_set;
        load_face();
        if (recipe) recipe->change([&](recipe::Recipe& value) { value.set_face(face); });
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
        commit_dials();
        status = "Randomized";
        break;
    }

    for (const auto& name : outcome.recolored) {
        // The name is remembered even if it has no entry in `colors`; sync_document later picks
        // out just the entries whose names are in this set.
        recolored.insert(name);
        // The colour reaches the recipe at the next save; the recipe is modified from now on.
        if (recipe) recipe->note_held_edit();
        if (std::ranges::find(colors, name, &std::pair<std::string, recipe::Rgb8>::first) == colors.end()) continue;
        // Names and meshes are parallel lists, hence the bound on both sizes. The loop runs on
        // after a match because several meshes may share one slot name.
        for (std::size_t i = 0; i < slots.names.size() && i < slots.meshes.size(); ++i)
            if (slots.names[i] == name) slots.meshes[i].second.color = slots::slot_tint(loaded, colors, name);
    }

    if (outcome.commit_requested) commit_dials();
    if (outcome.save_requested) save();
    // Only a flag is raised; the host collects it, since choosing the new name is not done here.
    if (outcome.save_as_requested) save_as_requested = true;
    if (outcome.library_character) reload(library_file(*outcome.library_character));
}

// The history cursor is compared before and after the commit, so a commit that leaves it in place
// does not mark the recipe as modified.
void Viewport::commit_dials() {
    const std::size_t before = history.cursor;
    history.commit(snapshot());
    // The dial values reach the recipe at the next save; the recipe is modified from now on.
    if (history.cursor != before && recipe) recipe->note_held_edit();
}

fs::path Viewport::library_file(std::string_view stem) {
    return asset_folder("library") / fs::path(stem).replace_extension("mesh");
}

// Copies the viewport's held edits into the document: the full weight list, but only colours the
// user changed. `recolored` is not cleared here but in saved(), so after a failed save the same
// colours are still sent at the next try.
void Viewport::sync_document() {
    recipe::SlotColors changed;
    for (const auto& entry : colors)
        if (recolored.contains(entry.first)) changed.push_back(entry);
    const auto copy = weights;
    if (!recipe) return;
    recipe->change([&](recipe::Recipe& value) {
        value.set_weights(copy);
        value.set_material_colors(changed);
    });
}

// A Removed question does not count: a missing file leaves no other version to choose, and save()
// turns that case into a Save As request.
bool Viewport::changed_elsewhere() const {
    return recipe && (recipe->question() == pellock::session::Question::Conflict ||
                      recipe->question() == pellock::session::Question::Unreadable);
}

bool Viewport::staged_from_card() const {
    return card && recipe && recipe->path() && base::paths_equal(*recipe->path(), staged_card_path());
}

// The path to name in a question to the user. For a staged card it is the card itself, not the
// working copy the recipe is read from.
std::optional<fs::path> Viewport::question_path() const {
    if (staged_from_card()) return card->card();
    if (recipe) return recipe->path();
    return std::nullopt;
}

void Viewport::check_card() {
    // The card's new recipe, staged now, is what the recipe's own disk check then sees.
    if (staged_from_card()) (void)card->restage();
}

// Returns 1 when the viewport was rebuilt from a newer version, 2 while a question is open and 0
// otherwise.
std::uint8_t Viewport::sync_handle() {
    if (!recipe) return 0;
    // A card's new recipe is staged first, so the staged file's check below takes it or asks.
    if (staged_from_card()) (void)card->poll();
    // Read before the poll so that the message after a reload can tell another tool's edit from a
    // change on disk.
    const bool from_panel = recipe->changed_elsewhere();
    using pellock::session::Polled;
    switch (recipe->poll()) {
    case Polled::Reloaded:
        rebuild_from_document();
        if (!status) status = from_panel ? "Updated from another tool" : "Updated from disk";
        return 1;
    case Polled::Asked:
        if (recipe->question() == pellock::session::Question::Unreadable)
            status = fmt::format("The file does not read: {}", recipe->refusal().value_or(""));
        else if (recipe->question() == pellock::session::Question::Removed)
            status = fmt::format("{} was removed \u2014 save it under a new name to keep this character",
                                 recipe->name());
        return 2;
    case Polled::Followed:
    case Polled::Nothing:
        break;
    }
    // A question asked in an earlier frame and not yet answered still reports 2, though this poll
    // found nothing new.
    return recipe->question() ? 2 : 0;
}

bool Viewport::refuses_save() {
    if (!changed_elsewhere()) return false;
    status = "Save failed: the file changed on disk \u2014 reload it or overwrite it first";
    return true;
}

void Viewport::saved(const fs::path& path) {
    status = fmt::format("Saved {}", base::display(path));
    recolored.clear();
}

void Viewport::save() {
    if (!recipe) return;
    check_card();
    if (refuses_save()) {
        // The refusal is recorded as an unsuccessful own save, which the host picks up through
        // take_own_save.
        if (const auto path = recipe->save_path()) own_save = pellock::OwnSave{*path, false};
        return;
    }
    // Done before the path test, so a recipe whose file is gone already holds the latest edits
    // when Save As follows.
    sync_document();
    // Removed: the recipe is kept only under a new name, which the host asks for.
    if (!recipe->save_path()) {
        save_as_requested = true;
        return;
    }
    const fs::path path = *recipe->save_path();
    if (auto written = recipe->save(); !written) {
        // The write error stands unless the failed save also left a conflict open; refuses_save
        // then replaces the text with the conflict message.
        status = fmt::format("Save failed: {}", written.error().text());
        (void)refuses_save();
        own_save = pellock::OwnSave{path, false};
        return;
    }
    own_save = pellock::OwnSave{path, true};
    saved(path);
}

// Unlike save(), this reports its result through the return value and leaves `own_save` alone.
bool Viewport::save_with_store(const fs::path& path, pellock::store::DocumentStore& store) {
    if (!recipe) return false;
    check_card();
    if (refuses_save()) return false;
    sync_document();
    if (auto written = recipe->save_as(path, &store); !written) {
        status = fmt::format("Save failed: {}", written.error().text());
        (void)refuses_save();
        return false;
    }
    saved(path);
    return true;
}

controls::ControlsView Viewport::controls_view() {
    // The view needs a mutable list even without a face layer, so a spare member stands in,
    // emptied each time.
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
                                  recipe && recipe->removed()};
}

std::optional<fs::path> Viewport::controls_ui(controls::Controls& ui) {
    auto outcome = controls::controls_content(ui, controls_view());
    // The exchange empties the field, so apply_outcome does not reload and the caller opens the
    // file instead. A plain move would leave the optional engaged, and the reload would run on a
    // moved-from name.
    auto chosen = std::exchange(outcome.library_character, std::nullopt);
    apply_outcome(std::move(outcome));
    if (!chosen) return std::nullopt;
    return library_file(*chosen);
}

} // namespace character_editor::editor
