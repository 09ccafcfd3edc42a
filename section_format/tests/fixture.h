// Small item types and a section set, used to exercise the generic section machinery the way
// the track, mesh and shape formats use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "section_format/document.h"

namespace section_format::testing {

struct ItemError {
    std::string text;
    [[nodiscard]] std::string message() const { return text; }
};

// Body lines kept verbatim; a line "bad" fails at its item line; a line "ref NAME" refers to
// another item by name and follows renames.
struct Note {
    static constexpr std::string_view TITLE = "Notes";
    std::vector<std::string> body;

    static std::expected<Note, ParseError> parse(std::span<const std::string> lines) {
        Note note;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == "bad") return std::unexpected(ParseError::at_line(i + 1, ItemError{"bad line"}));
            note.body.push_back(lines[i]);
        }
        return note;
    }
    void serialize(std::string& out) const {
        for (const auto& line : body) out += line + "\n";
    }
    void rename_references(const Renames& renames) {
        for (auto& line : body) {
            if (!line.starts_with("ref ")) continue;
            if (auto it = renames.find(std::string_view(line).substr(4)); it != renames.end())
                line = "ref " + it->second;
        }
    }
};

// Merges same-named imported scenes by taking over their object lines.
struct Scene {
    static constexpr std::string_view TITLE = "Scenes";
    std::vector<std::string> objects;

    // Takes its lines as views, where Note takes them as strings: both forms are served.
    static std::expected<Scene, ParseError> parse(std::span<const std::string_view> lines) {
        return Scene{{lines.begin(), lines.end()}};
    }
    void serialize(std::string& out) const {
        for (const auto& line : objects) out += line + "\n";
    }
    void merge_onto(Scene& existing) const {
        existing.objects.insert(existing.objects.end(), objects.begin(), objects.end());
    }
};

// Reads its nested blocks as frames and ignores its own lines; errors carry document lines.
struct Clip {
    static constexpr bool reads_nested_blocks = true;
    std::vector<std::string> frames;

    static std::expected<Clip, ParseError> from_block(const Instance& block) {
        Clip clip;
        for (const auto& child : block.children) {
            if (child.name == "broken") return std::unexpected(ParseError::at_line(child.first_line, ItemError{"frame"}));
            clip.frames.push_back(child.name);
        }
        return clip;
    }
};

// Holds its own name, copied from the block like the track format's layers do.
struct Tagged {
    static constexpr std::string_view TITLE = "Tagged";
    std::string own_name;
    std::vector<std::string> body;

    static std::expected<Tagged, ParseError> parse(std::span<const std::string> lines) {
        return Tagged{{}, {lines.begin(), lines.end()}};
    }
    static std::expected<Tagged, ParseError> from_block(const Instance& block) {
        auto value = parse_block<Tagged>(block);
        if (value) value->own_name = block.name;
        return value;
    }
    void serialize(std::string& out) const {
        for (const auto& line : body) out += line + "\n";
    }
};

struct TestSections {
    SectionList<Note> notes;
    SectionList<Scene> scenes;
    SectionList<Clip> clips;
    SectionList<Tagged> tagged;

    std::expected<bool, ParseError> try_parse_into(std::string_view name, std::vector<std::string>& lines,
                                                   std::vector<Instance>& children) {
        auto take = [&](auto& list) -> std::expected<bool, ParseError> {
            if (auto ok = list.append_block(lines, children); !ok) return std::unexpected(std::move(ok).error());
            return true;
        };
        if (name == "Notes") return take(notes);
        if (name == "Scenes") return take(scenes);
        if (name == "Clips") return take(clips);
        if (name == "Tagged") return take(tagged);
        return false;
    }
    void serialize(std::string& out) const {
        notes.serialize(out);
        scenes.serialize(out);
        tagged.serialize(out);
    }
    void set_origin(const std::filesystem::path& path) {
        auto stamp = [&](auto& list) {
            for (auto& item : list.items)
                if (!item.origin) item.origin = path;
        };
        stamp(notes);
        stamp(scenes);
        stamp(clips);
    }
    void qualify_collisions(TestSections& imported, std::string_view alias) const {
        Renames renames = notes.collisions(imported.notes, alias);
        renames.merge(scenes.collisions(imported.scenes, alias));
        renames.merge(clips.collisions(imported.clips, alias));
        imported.notes.apply_renames(renames);
        imported.scenes.apply_renames(renames);
        imported.clips.apply_renames(renames);
    }
    void merge_first_wins(TestSections&& imported) {
        notes.merge_first_wins(std::move(imported.notes));
        scenes.merge_first_wins(std::move(imported.scenes));
        clips.merge_first_wins(std::move(imported.clips));
    }
};

static_assert(ImportableSections<TestSections>);
static_assert(PrintableSections<TestSections>);

using TestDocument = Document<TestSections>;

} // namespace section_format::testing
