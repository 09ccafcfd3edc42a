/*
 * Turns scene text into a document and back, and works out the reversible step between two
 * documents for the undo history. Bytes pass a UTF-8 check before the parser sees them. A step is
 * made from two states, either by comparing every part or from a hint that narrows the comparison
 * to one scene's objects, and can then be applied in both directions. Making a step also settles
 * whether the two sides store the same text, and same_stored returns just that answer.
 */
#include "scene/scene_editor/scene_document.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "mesh/same_bits.h"
#include "mesh/writer.h"
#include "platform/watch/merge_text.h"

namespace scene_editor::scene_document {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Whether `c` may follow the lead byte `lead` as its first continuation byte.
bool valid_second(unsigned char lead, unsigned char c) {
    // These four leads narrow the range of the second byte. E0 80 and F0 80 would be overlong
    // forms of shorter sequences, ED A0 would start a surrogate, and F4 90 would pass U+10FFFF.
    // Every other lead takes the full 80 to BF.
    switch (lead) {
    case 0xE0: return c >= 0xA0 && c <= 0xBF;
    case 0xED: return c >= 0x80 && c <= 0x9F;
    case 0xF0: return c >= 0x90 && c <= 0xBF;
    case 0xF4: return c >= 0x80 && c <= 0x8F;
    default: return continuation(c);
    }
}

} // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Width 0 marks a byte that can't start a character: a stray continuation byte (80 to BF),
        // C0 or C1, which could only begin overlong forms, and F5 upwards, which lies past the
        // Unicode range.
        std::size_t width = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                         : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (width == 0) return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
        for (std::size_t k = 1; k < width; ++k) {
            // The end of the input is tested before the byte is read, so a cut-off character is
            // reported as incomplete: E2 82 at the very end gives "incomplete" from its lead's
            // index.
            if (i + k >= n) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
            auto c = static_cast<unsigned char>(bytes[i + k]);
            bool ok = k == 1 ? valid_second(lead, c) : continuation(c);
            // Here k counts the bytes that were still good, lead included. E2 82 28 at index 0
            // fails at k = 2 and reports a sequence of 2 bytes; E2 28 fails at k = 1 and reports
            // 1.
            if (!ok) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
        }
        i += width;
    }
    return std::nullopt;
}

std::expected<SceneDocument, std::string> SceneDocument::load(std::string_view bytes,
                                                              const std::optional<std::filesystem::path>&) {
    if (auto error = utf8_error(bytes)) return std::unexpected(std::move(*error));
    auto parsed = game_mesh::Document::parse(bytes);
    if (!parsed) return std::unexpected(parsed.error().to_string());
    return SceneDocument{std::move(*parsed)};
}

std::string SceneDocument::store() const { return document.to_text(); }

bool SceneDocument::same_stored(const SceneDocument& other) const {
    // Builds a full step without a hint and keeps only its flag, so every part is compared here
    // even when one object differs.
    return pellock::history::Steps<SceneDocument>::make(*this, other).unchanged;
}

std::optional<SceneDocument> SceneDocument::merge(std::string_view base, std::string_view ours,
                                                  std::string_view theirs,
                                                  const std::optional<std::filesystem::path>& path) {
    return pellock::merge_text_and_load<SceneDocument>(base, ours, theirs, path);
}

} // namespace scene_editor::scene_document

namespace pellock::history {

using scene_editor::scene_document::SceneDocument;
using scene_editor::scene_document::SceneStep;

namespace {

// Records compared by their bits: a record printed or evaluated again needs them exact.
struct SameBits {
    template <class R> bool operator()(const R& a, const R& b) const { return game_mesh::same_bits(a, b); }
};

// Whether the objects the step replaces print as the ones it puts in their place. When nothing but
// white space follows them, the document's final trim reaches into them.
bool same_printed(const SharedListStep<game_mesh::Object>& objects, bool at_end) {
    // A different number of objects counts as a change without printing anything.
    if (objects.removed.size() != objects.inserted.size()) return false;
    auto blocks = [](const game_mesh::Objects& list) {
        std::string out;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0) out += '\n';
            game_mesh::parser::serialize::object_block(out, list[i]);
        }
        return out;
    };
    const std::string x = blocks(objects.removed), y = blocks(objects.inserted);
    // Inside the document the white space between blocks is part of the stored text, so it must
    // match exactly. At the end, two spans that differ only in trailing line breaks store the same
    // bytes.
    if (!at_end) return x == y;
    return base::trim_end(x) == base::trim_end(y);
}

// Whether a step that changes nothing but one scene's objects leaves the stored text as it was.
bool objects_unchanged(const SceneStep& step, const game_mesh::Document& to) {
    if (step.objects.empty()) return true;
    // The span is last only if it reaches the end of its scene's list, that scene is the last one
    // and no animation follows. The step must have been made towards this same `to`, since its
    // scene index and span are looked up there.
    const bool at_end = step.objects.at_end(to.scenes[step.scene].objects) &&
                        step.scene + 1 == to.scenes.size() && to.animations.empty();
    return same_printed(step.objects, at_end);
}

} // namespace

Steps<SceneDocument>::Step Steps<SceneDocument>::make(const SceneDocument& from, const SceneDocument& to) {
    const game_mesh::Document& a = from.document;
    const game_mesh::Document& b = to.document;
    Step step;
    step.imports = PartStep<std::vector<game_mesh::Import>>::make(a.imports, b.imports);
    step.unread_imports = PartStep<std::vector<std::string>>::make(a.unread_imports, b.unread_imports);
    step.meta = PartStep<game_mesh::Meta>::make(a.meta, b.meta);
    step.meshes = PartStep<game_mesh::Meshes>::make(a.meshes, b.meshes, SameBits{});
    step.textures = PartStep<std::vector<game_mesh::Texture>>::make(a.textures, b.textures);
    step.materials = PartStep<std::vector<game_mesh::Material>>::make(a.materials, b.materials, SameBits{});
    step.animations =
        PartStep<std::vector<game_mesh::Animation>>::make(a.animations, b.animations, SameBits{});
    // One scene whose objects differ is kept as their changed span; any other change of the scenes
    // keeps them whole.
    std::optional<std::size_t> changed;
    // A different scene count, a renamed scene or a second scene with changed objects sets `whole`
    // and ends the loop. With three scenes where the first and third differ, `changed` is 0 after
    // the first pass and the third pass sets `whole`. Since `whole` is tested first below,
    // `changed` no longer matters then.
    bool whole = a.scenes.size() != b.scenes.size();
    for (std::size_t s = 0; !whole && s < a.scenes.size(); ++s) {
        if (a.scenes[s].name != b.scenes[s].name)
            whole = true;
        else if (!game_mesh::same_bits(a.scenes[s].objects, b.scenes[s].objects)) {
            if (changed) whole = true;
            changed = s;
        }
    }
    if (whole) {
        step.scenes = {std::pair(a.scenes, b.scenes)};
    } else if (changed) {
        step.scene = *changed;
        step.objects = SharedListStep<game_mesh::Object>::make(a.scenes[*changed].objects,
                                                         b.scenes[*changed].objects, SameBits{});
    }
    const bool others = !step.imports.empty() || !step.unread_imports.empty() || !step.meta.empty() ||
                        !step.meshes.empty() || !step.textures.empty() || !step.materials.empty() ||
                        !step.animations.empty() || !step.scenes.empty();
    // Parts that differ in their bits may still print alike, so a non-empty part does not settle
    // the answer and both documents are printed whole. When only one scene's objects differ,
    // printing those objects is enough.
    if (others) {
        step.unchanged = from.store() == to.store();
    } else {
        step.unchanged = objects_unchanged(step, b);
    }
    return step;
}

Steps<SceneDocument>::Step Steps<SceneDocument>::make(const SceneDocument& from, const SceneDocument& to,
                                                      const Hint& hint) {
    const game_mesh::Document& a = from.document;
    const game_mesh::Document& b = to.document;
    // A hint that doesn't fit the documents falls back to the full comparison. That covers a scene
    // index missing on either side, and a prefix and suffix that would overlap in the shorter
    // list: going from 5 objects to 4 with prefix 3 and suffix 2 gives 5 > 4.
    if (hint.scene >= a.scenes.size() || hint.scene >= b.scenes.size()) return make(from, to);
    const auto& x = a.scenes[hint.scene].objects;
    const auto& y = b.scenes[hint.scene].objects;
    if (hint.prefix + hint.suffix > std::min(x.size(), y.size())) return make(from, to);
    Step step;
    step.scene = hint.scene;
    // Only the objects between prefix and suffix are compared. The caller must be sure that
    // nothing else changed, because a change outside that span would be missing from the step and
    // undo could not bring it back.
    step.objects = SharedListStep<game_mesh::Object>::make_within(x, y, hint.prefix, hint.suffix, SameBits{});
    step.unchanged = objects_unchanged(step, b);
    return step;
}

bool Steps<SceneDocument>::widen(Hint& into, const Hint& more) {
    if (into.scene != more.scene) return false;
    // The smaller counts cover both edits. In a list of 10, an edit of object 2 (prefix 2, suffix
    // 7) joined with one of object 7 (prefix 7, suffix 2) gives prefix 2 and suffix 2, so objects
    // 2 to 7. Hints for different scenes can't be joined, and `into` is then left as it was.
    into.prefix = std::min(into.prefix, more.prefix);
    into.suffix = std::min(into.suffix, more.suffix);
    return true;
}

namespace {

// Each part of the step applied one way; the objects' span and the whole scenes never come together.
template <bool forward> void apply(SceneDocument& value, const SceneStep& step) {
    auto go = [](const auto& part, auto& member) {
        if constexpr (forward)
            part.forward(member);
        else
            part.backward(member);
    };
    game_mesh::Document& d = value.document;
    go(step.imports, d.imports);
    go(step.unread_imports, d.unread_imports);
    go(step.meta, d.meta);
    go(step.meshes, d.meshes);
    go(step.textures, d.textures);
    go(step.materials, d.materials);
    go(step.animations, d.animations);
    go(step.scenes, d.scenes);
    // The index is used only when there is an object span. Otherwise `step.scene` may just hold
    // its default 0, which would be out of range in a document without scenes.
    if (!step.objects.empty()) go(step.objects, d.scenes[step.scene].objects);
}

} // namespace

void Steps<SceneDocument>::forward(SceneDocument& value, const Step& step) {
    apply<true>(value, step);
}

void Steps<SceneDocument>::backward(SceneDocument& value, const Step& step) {
    apply<false>(value, step);
}

} // namespace pellock::history
