// The Mirrel tool: a layered sprite definition edited as a shared document of the window's store,
// one chosen variant per layer, and the composite of those choices as a live preview.
//
// Everything here but `editor_ui` (and the preview texture it keeps) is headless: opening and
// saving, following other panes' texts, and the layer list's edit rules, which the panel applies
// to a working copy of the layers before committing it as one edit.
#pragma once

#include "documents/unsaved.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/derived.h"
#include "characters/sprite_layers/compositing.h"
#include "characters/sprite_layers/definition.h"
#include "documents/session.h"

namespace gui {
class Ui;
}

namespace mirrel_editor {

namespace fs = std::filesystem;

struct LoadError {
    enum class Kind { NotUtf8, Parse } kind = Kind::NotUtf8;
    mirrel::ParseError parse{}; // Parse only
    // "not valid UTF-8", or the parse error's own message.
    [[nodiscard]] std::string message() const;
};

// The document type of the store and history: one definition, stored as its text form.
struct Definition {
    using Error = LoadError;
    // Saved in the line ending of the file it was read from.
    static constexpr bool keeps_line_ending = true;
    mirrel::CharacterDefinition character;

    [[nodiscard]] static std::expected<Definition, LoadError> load(std::string_view bytes,
                                                                    const std::optional<fs::path>& path);
    [[nodiscard]] std::string store() const { return character.to_string(); }
};

using DefinitionSession = pellock::session::Session<Definition>;

// The process's current folder, canonical; "." when that fails.
[[nodiscard]] fs::path current_dir();
// A file dialog's start text: `dir` joined with a non-empty file name, else the folder and "/".
[[nodiscard]] std::string dialog_start_path(const fs::path& dir, const std::optional<std::string>& file_name);

// The layer list's structural edits on a working copy. `choices[i]` is layer i's chosen variant.
void move_layer(std::vector<mirrel::LayerGroup>& layers, std::vector<std::size_t>& choices, std::size_t from,
                std::size_t to);
void remove_layer(std::vector<mirrel::LayerGroup>& layers, std::vector<std::size_t>& choices, std::size_t i);
// A new layer reads back as it is saved: a name no other layer has ("layer", "layer 2", …) and one
// variant "New" without an image, as "+ variant" makes.
void add_layer(std::vector<mirrel::LayerGroup>& layers, std::vector<std::size_t>& choices);
// The layer keeps its chosen index, which then names the other variant.
void move_variant(mirrel::LayerGroup& layer, std::size_t from, std::size_t to);
// A choice left beyond the last variant steps back by one.
void remove_variant(mirrel::LayerGroup& layer, std::size_t j, std::vector<std::size_t>& choices, std::size_t i);

// A layer (without a variant) or one of its variants whose removal waits for the user's answer.
struct Removal {
    std::size_t layer = 0;
    std::optional<std::size_t> variant;
};
// Whether the removal drops a variant's image: the variant names one, or some variant of the layer.
[[nodiscard]] bool removal_loses_images(const std::vector<mirrel::LayerGroup>& layers,
                                        const Removal& removal);
void apply_removal(std::vector<mirrel::LayerGroup>& layers, std::vector<std::size_t>& choices,
                   const Removal& removal);

// What the GUI keeps of the preview (a texture); defined by the GUI target.
struct PreviewTexture;

class EditorApp {
  public:
    // An untitled definition without layers, resolved against the current folder.
    EditorApp();

    // Paths with the extension "mirrel", exactly.
    [[nodiscard]] static bool handles(const fs::path& path);

    void adopt(DefinitionSession next);
    // Straight from the file, not through a store.
    void open(const fs::path& path);
    void open_with_store(const fs::path& path, pellock::store::DocumentStore& store);
    // The window's store its documents live in, bound once by the host before it opens or saves any.
    void use_store(pellock::store::DocumentStore& store) { store_ = &store; }
    // Refused, with nothing written, when the text would not read back.
    [[nodiscard]] bool save(const fs::path& path);

    // The whole tool for one frame (GUI target).
    void editor_ui(gui::Ui& ui);

    // The frame's headless steps, in the order `editor_ui` runs them.
    // Takes a newer text (the file's, then the shared one) when clean and follows a rename or move;
    // otherwise the session holds the question.
    void sync_shared();
    // Composites when the preview is stale (another version of the definition, another folder or
    // other choices): `picture` and `picture_version` follow.
    void update_preview();
    [[nodiscard]] bool preview_stale() const;
    // Composites again at the next update, for images changed on disk.
    void recomposite() { composited_.forget(); }
    void take_theirs();
    void keep_mine();
    // The answer Overwrite: this version kept and written over the file at once.
    void overwrite();
    // The layer list's working copy becomes the definition: one undo step, published.
    void commit_layers(std::vector<mirrel::LayerGroup> working);
    // A file picked for a variant's image: kept relative to `dir`, or refused with a status.
    [[nodiscard]] bool pick_image(mirrel::LayerEntry& variant, const fs::path& picked);

    [[nodiscard]] bool is_modified() const { return document.is_modified(); }
    [[nodiscard]] std::optional<fs::path> save_path() const { return document.save_path(); }
    // Where Save As starts: the document's file, kept after the file was removed.
    [[nodiscard]] std::optional<fs::path> save_as_start() const { return document.path(); }
    // A change elsewhere (the file or another pane's text) waits for take theirs or keep mine.
    [[nodiscard]] bool conflict() const {
        return document.question() && document.question() != pellock::session::Question::Removed;
    }

    DefinitionSession document;
    std::shared_ptr<PreviewTexture> preview;
    // The last composite; none when no layer contributed or it failed.
    std::optional<mirrel::compositing::RgbaImage> picture;
    std::uint64_t picture_version = 0;
    fs::path dir;
    std::vector<std::size_t> choices;
    // A removal that would drop images, asked about before it happens.
    std::optional<Removal> removal;
    std::optional<std::string> status;
    bool hosted = false;
    bool save_as_requested = false;
    // The outcome of the panel's own Save, for the workspace's status line; the host takes it.
    std::optional<pellock::OwnSave> own_save;
    // Decoded images of the last composite, so a choice re-decodes only what changed on disk.
    mirrel::compositing::ImageCache images;

  private:
    // What a composite is made from besides the definition's version.
    struct PreviewView {
        fs::path dir;
        std::vector<std::size_t> choices;
        friend bool operator==(const PreviewView&, const PreviewView&) = default;
    };
    using PreviewKey = base::DerivedKey<PreviewView>;
    [[nodiscard]] PreviewKey preview_key() const { return {document.version(), {dir, choices}}; }
    // The picture version of the last composite, kept by what it was made from.
    base::Derived<std::uint64_t, PreviewKey> composited_;
    void grow_choices();
    // The window's store (`use_store`), so the saved file's entry is the one bound; none outside the
    // workspace.
    pellock::store::DocumentStore* store_ = nullptr;
    // Why a save must not write now: an unresolved conflict, or a definition that would not read back.
    [[nodiscard]] std::optional<std::string> save_refusal() const;
    // Shows why a save was refused; the status so set, while it is shown.
    void refused(const std::string& reason);
    std::optional<std::string> refusal_shown_;
};

} // namespace mirrel_editor
