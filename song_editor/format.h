// Reading `.track` text into the song model, and the document type the Song tool's document
// machinery stores: its value is a Song, loaded with imports resolved from the file's folder and
// stored as the model's own text.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "section_format/parse_error.h"
#include "song_editor/edit_song.h"

namespace melvarn::format {

[[nodiscard]] std::expected<sulvane::TrackDocument, section_format::ParseError> parse_document(std::string_view text);
[[nodiscard]] std::expected<edit_song::Song, section_format::ParseError>
parse_resolved(std::string_view text, const std::optional<std::filesystem::path>& base);
// Without imports: every item counts as the document's own.
[[nodiscard]] std::expected<edit_song::Song, section_format::ParseError> parse(std::string_view text);
// The text of an imported file; nothing for a file that cannot be read or is not UTF-8.
[[nodiscard]] std::optional<std::string> file_loader(const std::filesystem::path& path);

class FormatError {
  public:
    enum class Kind { Utf8, Parse };
    static FormatError utf8(std::string detail) { return FormatError(Kind::Utf8, std::move(detail), {}); }
    static FormatError parse(section_format::ParseError error) {
        return FormatError(Kind::Parse, {}, std::move(error));
    }
    [[nodiscard]] Kind kind() const { return kind_; }
    // "not valid UTF-8: {}" or "parse error: {}"
    [[nodiscard]] std::string to_string() const;

  private:
    FormatError(Kind kind, std::string detail, std::optional<section_format::ParseError> error)
        : kind_(kind), detail_(std::move(detail)), error_(std::move(error)) {}
    Kind kind_;
    std::string detail_;
    std::optional<section_format::ParseError> error_;
};

struct Track {
    edit_song::Song value;

    using Error = FormatError;
    [[nodiscard]] static std::expected<Track, FormatError> load(std::string_view bytes,
                                                                const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::string store() const { return value.text(); }
};

} // namespace melvarn::format
