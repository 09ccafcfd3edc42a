// A tiny text format for the document tests: the file's text with CRLF read as LF (so its
// stored form can differ from the bytes), rejecting text that starts with "!" or is not UTF-8,
// and merging through merge_text. `Paired` adds a companion file.
#pragma once

#include "documents/file_format.h"
#include "documents/history.h"
#include "platform/watch/merge_text.h"

#include "base/unicode.h"

#include <string>

namespace pellock::testing {

struct Note {
    using Error = std::string;
    std::string text;

    static std::expected<Note, std::string> load(std::string_view bytes,
                                                 const std::optional<std::filesystem::path>&) {
        if (!base::is_valid_utf8(bytes)) return std::unexpected(std::string("not UTF-8"));
        if (bytes.starts_with("!")) return std::unexpected(std::string("rejected"));
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
            text += bytes[i];
        }
        return Note{text};
    }
    [[nodiscard]] std::string store() const { return text; }
    static std::optional<Note> merge(std::string_view base, std::string_view ours, std::string_view theirs,
                                     const std::optional<std::filesystem::path>& path) {
        return merge_text_and_load<Note>(base, ours, theirs, path);
    }
    bool operator==(const Note&) const = default;
};

// A note of a line-based format, which keeps its file's line ending, with a companion
// "<name>.side" when `side` is set.
struct LineNote {
    using Error = std::string;
    static constexpr bool keeps_line_ending = true;
    std::string text;
    bool side = false;

    static std::expected<LineNote, std::string> load(std::string_view bytes,
                                                     const std::optional<std::filesystem::path>& path) {
        auto note = Note::load(bytes, path);
        if (!note) return std::unexpected(note.error());
        return LineNote{note->text};
    }
    [[nodiscard]] std::string store() const { return text; }
    static std::optional<LineNote> merge(std::string_view base, std::string_view ours, std::string_view theirs,
                                         const std::optional<std::filesystem::path>& path) {
        return merge_text_and_load<LineNote>(base, ours, theirs, path);
    }
    [[nodiscard]] std::vector<ExtraFile> extra_files(const std::filesystem::path& main) const {
        if (!side) return {};
        return {{main.parent_path() / (main.filename().string() + ".side"), "side\nof\n" + text}};
    }
    bool operator==(const LineNote&) const = default;
};

// A note with a companion "<name>.side" in the folder `side_folder` names (or beside the file).
struct Paired {
    using Error = std::string;
    std::string text;
    std::string side_folder;

    static std::expected<Paired, std::string> load(std::string_view bytes,
                                                   const std::optional<std::filesystem::path>&) {
        return Paired{std::string(bytes), {}};
    }
    [[nodiscard]] std::string store() const { return text; }
    [[nodiscard]] std::vector<ExtraFile> extra_files(const std::filesystem::path& main) const {
        std::filesystem::path folder =
            side_folder.empty() ? main.parent_path() : std::filesystem::path(side_folder);
        return {{folder / (main.filename().string() + ".side"), "side of " + text}};
    }
};

// A note kept in steps that lends its stored form: its saved bytes live in the history.
struct SteppedNote {
    using Error = std::string;
    std::string text;
    static std::expected<SteppedNote, std::string> load(std::string_view bytes,
                                                        const std::optional<std::filesystem::path>& path) {
        auto note = Note::load(bytes, path);
        if (!note) return std::unexpected(note.error());
        return SteppedNote{note->text};
    }
    [[nodiscard]] std::string store() const { return text; }
    [[nodiscard]] std::string_view stored_view() const { return text; }
};

} // namespace pellock::testing

template <>
struct pellock::history::Steps<pellock::testing::SteppedNote>
    : pellock::history::TextSteps<pellock::testing::SteppedNote, &pellock::testing::SteppedNote::text> {};
