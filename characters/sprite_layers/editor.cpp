/*
 * The headless logic of the sprite editor around one shared document. Free functions edit a
 * working copy of the layers together with the parallel list of choices, and commit_layers turns
 * that copy into a single edit. Each frame sync_shared takes in outside changes before
 * update_preview composites the current version, folder and choices. Image paths are relative to
 * dir, so opening, saving elsewhere and following a moved file all have to update it. Outcomes
 * reach the user through status.
 */
#include "characters/sprite_layers/editor.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/paths.h"
#include "base/unicode.h"

namespace mirrel_editor {

namespace {

// The canonical folder holding `path`: "." without a parent, the folder as written when it
// cannot be made canonical.
fs::path folder_of(const fs::path& path) {
    fs::path parent = path.parent_path();
    // fs::canonical fails on an empty path, so a bare file name needs this replacement first.
    if (parent.empty()) parent = ".";
    std::error_code ec;
    // The relative paths built from this folder are computed on text alone, so links and ".."
    // steps have to be resolved beforehand.
    fs::path canonical = fs::canonical(parent, ec);
    return ec ? parent : canonical;
}

// The image paths of `layers`, stored relative to `from`, written relative to `to`. An absolute
// path, an empty image and a path with no relative form stay as they are.
bool rebase_images(std::vector<mirrel::LayerGroup>& layers, const fs::path& from, const fs::path& to) {
    bool changed = false;
    for (mirrel::LayerGroup& layer : layers) {
        for (mirrel::LayerEntry& variant : layer.variants) {
            const fs::path image(variant.image);
            if (variant.image.empty() || image.is_absolute()) continue;
            // With from "/a/x", to "/a/y" and the image "img/p.png", the joined path is
            // "/a/x/img/p.png" and the result "../x/img/p.png".
            const fs::path relative = (from / image).lexically_normal().lexically_relative(to);
            if (relative.empty()) continue;
            std::string rebased = base::display(relative);
            // Saving into the same folder normally ends here, but a path like "img/../p.png" is
            // normalised to "p.png" and counts as changed.
            if (rebased == variant.image) continue;
            variant.image = std::move(rebased);
            changed = true;
        }
    }
    return changed;
}

} // namespace

std::string LoadError::message() const { return kind == Kind::NotUtf8 ? "not valid UTF-8" : parse.message(); }

std::expected<Definition, LoadError> Definition::load(std::string_view bytes, const std::optional<fs::path>&) {
    // Checked before parsing, so that the parser and the names it stores only see valid UTF-8.
    if (!base::is_valid_utf8(bytes)) return std::unexpected(LoadError{LoadError::Kind::NotUtf8, {}});
    auto parsed = mirrel::CharacterDefinition::try_parse(bytes);
    if (!parsed) return std::unexpected(LoadError{LoadError::Kind::Parse, std::move(parsed.error())});
    return Definition{std::move(*parsed)};
}

fs::path current_dir() {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    if (ec) return ".";
    fs::path canonical = fs::canonical(here, ec);
    return ec ? fs::path(".") : canonical;
}

// For the folder "/art", the name "hero.mirrel" gives "/art/hero.mirrel" and no name gives
// "/art/".
std::string dialog_start_path(const fs::path& dir, const std::optional<std::string>& file_name) {
    if (file_name && !file_name->empty()) return base::display(dir / *file_name);
    return fmt::format("{}/", base::display(dir));
}

// Exchanges the two layers rather than shifting those between: moving 0 to 2 in a, b, c gives c,
// b, a. The choices are exchanged too, so each layer keeps its chosen variant.
void move_layer(std::vector<mirrel::LayerGroup>& layers, std::vector<std::size_t>& choices, std::size_t from,
                std::size_t to) {
    if (from >= layers.size() || to >= layers.size()) return;
    std::swap(layers[from], layers[to]);
    if (from < choices.size() && to < choices.size()) std::swap(choices[from], choices[to]);
}

void remove_layer(std::vector<mirrel::LayerGroup>& layers, std::vector<std::size_t>& choices, std::size_t i) {
    if (i >= layers.size()) return;
    layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(i));
    // The choice goes with its layer, or the choices of all later layers would refer to the wrong
    // one. The list may be shorter than the layers, hence the separate range check.
    if (i < choices.size()) choices.erase(choices.begin() + static_cast<std::ptrdiff_t>(i));
}

void add_layer(std::vector<mirrel::LayerGroup>& layers, std::vector<std::size_t>& choices) {
    std::string name = "layer";
    // Tries names until one is free: with "layer" and "layer 2" taken, the result is "layer 3".
    for (int n = 2; std::any_of(layers.begin(), layers.end(), [&](const mirrel::LayerGroup& l) { return l.name == name; });
         ++n)
        name = fmt::format("layer {}", n);
    layers.push_back(mirrel::LayerGroup{std::move(name), std::nullopt, {{"New", ""}}});
    // Belongs to the new layer only if choices was as long as layers before the call.
    choices.push_back(0);
}

void move_variant(mirrel::LayerGroup& layer, std::size_t from, std::size_t to) {
    if (from >= layer.variants.size() || to >= layer.variants.size()) return;
    std::swap(layer.variants[from], layer.variants[to]);
}

void remove_variant(mirrel::LayerGroup& layer, std::size_t j, std::vector<std::size_t>& choices, std::size_t i) {
    if (j >= layer.variants.size()) return;
    layer.variants.erase(layer.variants.begin() + static_cast<std::ptrdiff_t>(j));
    // With three variants and choice 2, a removal leaves two and the choice becomes 1. The test
    // against zero keeps the unsigned index from wrapping when the only variant goes.
    if (i < choices.size() && choices[i] >= layer.variants.size() && choices[i] > 0) --choices[i];
}

bool removal_loses_images(const std::vector<mirrel::LayerGroup>& layers, const Removal& removal) {
    // The question may outlive the layer it was about, so an index out of range simply counts as
    // losing nothing.
    if (removal.layer >= layers.size()) return false;
    const auto& variants = layers[removal.layer].variants;
    if (removal.variant)
        return *removal.variant < variants.size() && !variants[*removal.variant].image.empty();
    return std::ranges::any_of(variants, [](const mirrel::LayerEntry& v) { return !v.image.empty(); });
}

// The range test for a variant's layer is needed here because layers is indexed before
// remove_variant can check anything; remove_layer does its own.
void apply_removal(std::vector<mirrel::LayerGroup>& layers, std::vector<std::size_t>& choices,
                   const Removal& removal) {
    if (!removal.variant)
        remove_layer(layers, choices, removal.layer);
    else if (removal.layer < layers.size())
        remove_variant(layers[removal.layer], *removal.variant, choices, removal.layer);
}

EditorApp::EditorApp() : document(pellock::Document<Definition>(Definition{})), dir(current_dir()) {}

bool EditorApp::handles(const fs::path& path) {
    const auto ext = base::extension(path);
    return ext && *ext == "mirrel";
}

// The document is replaced first, since the choices and the folder are derived from the new one.
// Every layer starts at its first variant.
void EditorApp::adopt(DefinitionSession next) {
    document = std::move(next);
    choices.assign(document.value().character.layers.size(), 0);
    dir = document.path() ? folder_of(*document.path()) : current_dir();
    status.reset();
}

void EditorApp::open(const fs::path& path) {
    auto opened = DefinitionSession::open_file(path);
    // A failed open changes only the status; the document being edited, its choices and its folder
    // stay.
    if (!opened) {
        status = fmt::format("open error: {}", opened.error().text());
        return;
    }
    adopt(std::move(*opened));
}

void EditorApp::open_with_store(const fs::path& path, pellock::store::DocumentStore& store) {
    auto text = base::read_regular_file(path);
    if (!text) {
        status = fmt::format("open error: {}", text.error());
        return;
    }
    if (!base::is_valid_utf8(*text)) {
        status = "open error: stream did not contain valid UTF-8";
        return;
    }
    // The store receives the text already read and checked above, and adopt runs only once a
    // session exists, so each earlier return keeps the current document.
    auto opened = DefinitionSession::open(store, path, std::move(*text), &document);
    if (!opened) {
        status = fmt::format("open error: {}", opened.error().message());
        return;
    }
    adopt(std::move(*opened));
}

std::optional<std::string> EditorApp::save_refusal() const {
    // Until the user takes theirs or keeps mine, a save would write over the other version unseen.
    if (conflict()) return "changed elsewhere \u2014 reload it or overwrite it first";
    // Parses the very text that would be written, so the rules for saving cannot drift from those
    // for opening.
    auto reread = mirrel::CharacterDefinition::try_parse(document.value().store());
    if (reread) return std::nullopt;
    return reread.error().message();
}

bool EditorApp::save(const fs::path& path) {
    // The layer list allows unnamed, repeated and empty layers while editing; a file holding one
    // could not be opened again, so it is not written.
    if (auto reason = save_refusal()) {
        refused(*reason);
        return false;
    }
    // The images are found beside the file, so a save into another folder rewrites their paths.
    const fs::path target_dir = folder_of(path);
    // Kept for undoing the rebase: the document has to hold the new paths while it is written, and
    // a failed write must not leave them there.
    std::vector<mirrel::LayerGroup> before = document.value().character.layers;
    auto rebased = before;
    if (rebase_images(rebased, dir, target_dir))
        document.change([&](Definition& d) { d.character.layers = std::move(rebased); });
    auto saved = document.save_as(path, store_);
    // Back as it was: an edit that restores the last step makes no step and leaves nothing pending.
    if (!saved && document.value().character.layers != before)
        document.edit([&](Definition& d) { d.character.layers = std::move(before); });
    if (!saved) {
        status = fmt::format("save error: {}", saved.error().text());
        return false;
    }
    status = fmt::format("Saved {}", base::display(path));
    // Moves only after a successful write. After a failure the restored paths are still relative
    // to the old folder.
    dir = target_dir;
    return true;
}

// Only lengthens the list, giving new layers their first variant. Surplus entries do no harm to a
// composite, which walks the layers and not the choices.
void EditorApp::grow_choices() {
    const std::size_t layers = document.value().character.layers.size();
    if (choices.size() < layers) choices.resize(layers, 0);
}

void EditorApp::sync_shared() {
    using pellock::session::Polled;
    switch (document.poll()) {
    case Polled::Reloaded:
        // The new text may have more layers than before; existing choices are kept, and one that
        // no longer names a variant just makes its layer contribute nothing.
        grow_choices();
        return;
    case Polled::Followed:
        // The images are found beside the file: a folder moved with it keeps them there.
        if (document.path()) dir = folder_of(*document.path());
        return;
    case Polled::Asked:
        if (document.refusal()) status = fmt::format("the file does not read: {}", *document.refusal());
        return;
    case Polled::Nothing:
        return;
    }
}

bool EditorApp::preview_stale() const { return composited_.stale(preview_key()); }

// The work runs only when the key differs from that of the last composite, which makes the call
// cheap enough for every frame.
void EditorApp::update_preview() {
    (void)composited_.get(preview_key(), [&] {
        auto made = mirrel::compositing::composite(document.value().character, dir, choices, &images);
        if (made) {
            picture = std::move(*made);
        } else {
            status = fmt::format("preview error: {}", made.error().text);
            picture.reset();
        }
        // Advances after a failure too, because the picture has then changed to none. The number
        // is kept under the key, so a failed composite is not repeated until the key changes or
        // recomposite is called.
        return ++picture_version;
    });
}

void EditorApp::take_theirs() {
    // Asked before take_outside acts on the session, so the message names the source that was
    // tried.
    const bool shared = document.taking_entry();
    if (!document.take_outside()) {
        status = shared ? "reload failed: the shared text does not parse"
                        : "reload failed: the file does not parse";
        return;
    }
    grow_choices();
    status.reset();
}

void EditorApp::keep_mine() {
    document.keep_mine();
    status.reset();
}

void EditorApp::overwrite() {
    // Has to come before the save, which save_refusal turns down while a conflict is open. The
    // result of the save can be dropped because save reports through status.
    keep_mine();
    // "Overwrite the file" writes now: the file does not stay as the other program left it.
    if (const auto path = save_path()) (void)save(*path);
}

// Remembers the exact text shown, so that commit_layers can tell this refusal from any other
// message.
void EditorApp::refused(const std::string& reason) {
    status = fmt::format("save error: {}", reason);
    refusal_shown_ = status;
}

void EditorApp::commit_layers(std::vector<mirrel::LayerGroup> working) {
    document.edit([&](Definition& d) { d.character.layers = std::move(working); });
    // A refusal still shown says what the layers are now: gone once its cause is mended, the next
    // cause in its place.
    if (refusal_shown_ && status == *refusal_shown_) {
        // If an unnamed layer has been named but another is still empty, the status moves on to
        // the empty one; with nothing left to refuse it is cleared.
        if (const auto reason = save_refusal())
            refused(*reason);
        else
            status.reset();
    }
    // Forgets the refusal once its text is no longer the status, so a later edit cannot clear a
    // message that came from elsewhere.
    if (!status || (refusal_shown_ && status != *refusal_shown_)) refusal_shown_.reset();
}

// Changes only the entry passed in, which reaches the document when the working copy is committed.
// With dir "/art", picking "/art/img/a.png" stores "img/a.png"; a refused pick leaves the entry as
// it was.
bool EditorApp::pick_image(mirrel::LayerEntry& variant, const fs::path& picked) {
    if (!base::path_starts_with(picked, dir)) {
        status = fmt::format("picked file is outside {}", base::display(dir));
        return false;
    }
    variant.image = base::display(picked.lexically_relative(dir));
    status.reset();
    return true;
}

} // namespace mirrel_editor
